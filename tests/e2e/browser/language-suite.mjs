// The further interface languages against the reference server, on one signed-in page per file:
// each is downloaded and chosen in the language section, comes from the cache after a reload with
// no module request, and the chat view, every settings section and the sign-in screen show none of
// the English texts it translates; its own search keyword finds its entry; Chinese and Japanese
// are drawn with their CJK faces; German and French labels, buttons and menu items fit their
// boxes at 1280×800 and 390×844. The languages are shared out over a few files, so that each
// file stays short on a loaded machine.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { REPO_ROOT, startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { eventually, freshUser, openSettingsDialog, signedInInEnglish } from './sign-in-steps.mjs';

const LOCALES = join(REPO_ROOT, 'web', 'src', 'locales');
const REMOTE = ['uk', 'de', 'fr', 'es', 'zh', 'ja'];
const readDictionary = (code) => JSON.parse(readFileSync(join(LOCALES, `${code}.json`), 'utf8'));
const en = readDictionary('en');
const dialog = '[data-tuvimo-settings-dialog="open"]';

/** Every text of a tree (search entries included), by path. */
function texts(tree, prefix = '', out = new Map()) {
  for (const [key, value] of Object.entries(tree)) {
    const path = prefix ? `${prefix}.${key}` : key;
    if (typeof value === 'string') out.set(path, value);
    else if (value && typeof value === 'object') texts(value, path, out);
  }
  return out;
}

/**
 * The English texts a language must never show: longer than three characters, without
 * placeholders, translated by the language and not among its own texts anywhere.
 */
export function englishOnly(code) {
  const own = texts(readDictionary(code));
  const mine = new Set(own.values());
  const out = new Set();
  for (const [path, text] of texts(en)) {
    if ([...text].length > 3 && !/\{[A-Za-z0-9_]+\}|%s/.test(text) && own.get(path) !== text && !mine.has(text)) out.add(text.trim());
  }
  return out;
}

/** A keyword of the theme entry that is the language's own, not one of English's. */
function ownThemeKeyword(code) {
  const entry = (dict) => dict.settings.settingsSearchEntries.find((e) => e.id === 'appearance-theme');
  const english = entry(en).keywords;
  return entry(readDictionary(code)).keywords.find((word) => !english.includes(word));
}

/** Trimmed texts of the visible text nodes under `root` (the document body by default). */
const visibleTexts = (page, root = 'body') =>
  page.evaluate((selector) => {
    const out = [];
    for (const top of document.querySelectorAll(selector)) {
      const walker = document.createTreeWalker(top, NodeFilter.SHOW_TEXT);
      for (let node = walker.nextNode(); node; node = walker.nextNode()) {
        const text = node.textContent.trim();
        const el = node.parentElement;
        if (text && el?.checkVisibility({ checkOpacity: true, checkVisibilityCSS: true })) out.push(text);
      }
    }
    return out;
  }, root);

/** Settings labels, buttons and menu items whose content is wider than their box. */
const overflowing = (page) =>
  page.evaluate(() =>
    [...document.querySelectorAll('.settings-dialog :is(button, label, [role="menuitem"], [role="option"], [role="tab"], [role="radio"], .settings-control__label, .settings-nav__label)')]
      .filter((el) => el.checkVisibility() && el.scrollWidth > el.clientWidth + 1)
      .map((el) => `${el.tagName.toLowerCase()}.${String(el.className).split(' ')[0]} "${el.textContent.trim().slice(0, 50)}" ${el.scrollWidth} > ${el.clientWidth}`),
  );

/** The font families Chromium drew an element's text with. */
async function renderedFonts(page, selector) {
  const cdp = await page.context().newCDPSession(page);
  try {
    await cdp.send('DOM.enable');
    await cdp.send('CSS.enable');
    const { root } = await cdp.send('DOM.getDocument', { depth: 0 });
    const { nodeId } = await cdp.send('DOM.querySelector', { nodeId: root.nodeId, selector });
    const { fonts } = await cdp.send('CSS.getPlatformFontsForNode', { nodeId });
    return fonts.map((font) => font.familyName);
  } finally {
    await cdp.detach();
  }
}

/**
 * The CJK face each language's texts must be drawn with (the document language picks it): the
 * client's own, whose variable face reports its default instance ("Noto Sans SC Thin"), never the
 * machine's "Noto Sans CJK SC".
 */
const CJK_FONTS = { zh: /^Noto Sans SC\b/, ja: /^Noto Sans JP\b/ };

async function closeSettings(page) {
  await page.locator(`${dialog} .settings-close`).click();
  await page.locator('.settings-dialog').waitFor({ state: 'detached' });
}

const sectionIds = (page) => page.locator('.settings-nav__item[data-section]').evaluateAll((items) => items.map((i) => i.dataset.section));

/** Opens a section and waits until its page has drawn (the title and body render together). */
export async function showSection(page, id) {
  await page.locator(`.settings-nav__item[data-section="${id}"]`).click();
  await page.waitForFunction(
    (section) => {
      const label = document.querySelector(`.settings-nav__item[data-section="${section}"] .settings-nav__label`)?.textContent;
      return !!label && document.querySelector('[data-settings-content] .settings-page-title')?.textContent === label;
    },
    id,
  );
}

/** Opens each drop-down of the section in turn, calling `check` while its list is open. */
async function eachDropdown(page, check) {
  const buttons = page.locator(`${dialog} .settings-dropdown__button:visible:enabled`);
  for (let i = 0; i < (await buttons.count()); i += 1) {
    await buttons.nth(i).click();
    const list = page.locator('[data-settings-dropdown-list]');
    if (await list.isVisible()) await check();
    await buttons.nth(i).click();
    await list.waitFor({ state: 'detached' }).catch(() => {});
  }
}

const leaks = (shown, banned) => [...new Set(shown.filter((text) => banned.has(text)))];

/** The suite for `codes`, each of them skipped while its dictionary has not landed. */
export function languageSuite(codes) {
  const PRESENT = codes.filter((code) => existsSync(join(LOCALES, `${code}.json`)));
  const ABSENT = codes.filter((code) => !PRESENT.includes(code));
  describe(`interface languages (${PRESENT.join(', ') || 'none present'}${ABSENT.length ? `; not landed yet, skipped: ${ABSENT.join(', ')}` : ''})`, () => {
    let server;
    let client;
    let page;
    const ann = freshUser('lang');
    const bob = freshUser('lbob');
    /** Requests for the language modules' chunks since the last `chunks.length = 0`. */
    const chunks = [];
    const isLanguageChunk = (url) => new RegExp(`/assets/(${REMOTE.join('|')})-[\\w-]+\\.js$`).test(new URL(url).pathname);

    before(async () => {
      [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
      const seeded = await server.control.seedMessaging({ users: [ann, bob] });
      const [chat] = (await server.control.seedMessaging({ chats: [{ user_ids: seeded.users }] })).chats;
      await server.control.seedMessaging({ generate: [{ channel_id: chat, count: 3, user_ids: [seeded.users[1]] }] });
      page = await signedInInEnglish(client, server, ann);
      page.on('request', (request) => isLanguageChunk(request.url()) && chunks.push(new URL(request.url()).pathname));
    });

    after(async () => {
      await Promise.all([client?.close(), server?.stop()]);
    });

    it('in English the chat view shows texts the further languages translate (the leak detector sees them)', { skip: PRESENT.length === 0 && 'no further language present' }, async () => {
      await page.locator('.chat-side__item', { hasText: bob.username }).click();
      await page.locator('.chat-view .message-list [data-message-id]').first().waitFor();
      const shown = await visibleTexts(page);
      for (const code of PRESENT) assert.notDeepEqual(leaks(shown, englishOnly(code)), [], code);
    });

    for (const code of PRESENT) {
      it(`${code}: downloaded and chosen, from the cache after a reload; chat view and settings show no English; its keyword finds its entry`, async () => {
        const banned = englishOnly(code);
        await openSettingsDialog(page);
        await showSection(page, 'language-localization');
        chunks.length = 0;
        await page.locator(`[data-language="${code}"] button`).click();
        await page.locator(`[data-language="${code}"][data-state="downloaded"]`).waitFor();
        assert.equal(chunks.length, 1, chunks.join(' '));
        await page.locator(`[data-language="${code}"]`).click();
        await page.waitForFunction((lang) => document.documentElement.lang === lang, code);
        await closeSettings(page);

        chunks.length = 0;
        await page.reload();
        await page.locator('.user-panel').waitFor();
        assert.equal(await page.evaluate(() => document.documentElement.lang), code);
        await page.locator('.chat-side__item', { hasText: bob.username }).click();
        await page.locator('.chat-view .message-list [data-message-id]').first().waitFor();
        assert.deepEqual(leaks(await visibleTexts(page), banned), [], 'English in the chat view');

        await openSettingsDialog(page);
        if (CJK_FONTS[code]) {
          const fonts = await renderedFonts(page, `${dialog} .settings-header h1`);
          assert.ok(fonts.some((f) => CJK_FONTS[code].test(f)), `${code} drawn with ${fonts.join(', ')}, not its bundled face`);
        }
        const problems = [];
        for (const id of await sectionIds(page)) {
          await showSection(page, id);
          const found = leaks(await visibleTexts(page, '.settings-dialog'), banned);
          if (found.length) problems.push(`${id}: ${found.map((t) => JSON.stringify(t)).join(', ')}`);
        }
        assert.deepEqual(problems, [], 'English in the settings sections');

        const keyword = ownThemeKeyword(code);
        assert.ok(keyword, `${code} has a keyword of its own for the theme`);
        if (code === 'de') assert.equal(keyword, 'Theme');
        await page.locator(`${dialog} .settings-search-field input`).fill(code === 'de' ? 'dunkel' : keyword);
        await page.locator('.settings-search-result[data-entry-id="appearance-theme"]').waitFor();
        await closeSettings(page);
        assert.deepEqual(chunks, [], 'no language module requested after the reload');
      });
    }

    for (const code of ['de', 'fr'].filter((c) => PRESENT.includes(c))) {
      it(`${code}: no settings label, button or menu item overflows at 1280×800 and 390×844`, async () => {
        // Chosen in the section as a user would: the account's synced preferences follow the choice.
        await openSettingsDialog(page);
        await showSection(page, 'language-localization');
        await page.locator(`[data-language="${code}"][data-state="downloaded"]`).click();
        await page.waitForFunction((lang) => document.documentElement.lang === lang, code);
        const problems = [];
        const note = async (where) => {
          for (const item of await overflowing(page)) problems.push(`${where}: ${item}`);
        };
        try {
          for (const id of await sectionIds(page)) {
            await showSection(page, id);
            await note(`1280 ${id}`);
            await eachDropdown(page, () => note(`1280 ${id} menu`));
          }
          await closeSettings(page);

          await page.setViewportSize({ width: 390, height: 844 });
          await page.evaluate(() => window.dispatchEvent(new Event('tuvimoOpenSettings')));
          await page.locator('.settings-dialog--mobile .settings-nav__item').first().waitFor();
          await note('390 list');
          for (const id of await sectionIds(page)) {
            await page.locator(`.settings-nav__item[data-section="${id}"]`).click();
            await page.locator('.settings-dialog--mobile [data-settings-content] .settings-page-title').waitFor();
            await note(`390 ${id}`);
            await eachDropdown(page, () => note(`390 ${id} menu`));
            await page.locator('.settings-mobile-back').click();
            await page.locator('.settings-dialog--mobile .settings-nav__item').first().waitFor();
          }
        } finally {
          await page.setViewportSize({ width: 1280, height: 800 });
        }
        assert.deepEqual(problems, []);
      });
    }

    it('the sign-in screen of each language comes from the cache and shows none of the English texts', { skip: PRESENT.length === 0 && 'no further language present' }, async () => {
      await openSettingsDialog(page);
      await showSection(page, 'account-security');
      await page.locator('#account-session .settings-button-danger').click();
      // Signing out asks first, in the interface language: the question's confirming button.
      await page.locator('.confirm-dialog__footer button').last().click();
      await page.locator('#email').waitFor();
      // Each language after a reload is covered above; here the stored choice switches in place.
      chunks.length = 0;
      const problems = [];
      for (const code of PRESENT) {
        await page.evaluate((lang) => {
          const s = JSON.parse(localStorage.getItem('tuvimo_settings') || '{}');
          localStorage.setItem('tuvimo_settings', JSON.stringify({ ...s, language: lang }));
          window.dispatchEvent(new Event('tuvimo_settings_changed'));
        }, code);
        const login = readDictionary(code).auth.login;
        await eventually(() => page.evaluate((text) => document.querySelector('.auth-submit')?.textContent.trim() === text, login), { message: `"${login}" on the sign-in button` });
        const found = leaks(await visibleTexts(page), englishOnly(code));
        if (found.length) problems.push(`${code}: ${found.map((t) => JSON.stringify(t)).join(', ')}`);
      }
      assert.deepEqual(problems, []);
      assert.deepEqual(chunks, [], 'no language module requested');
    });
  });
}
