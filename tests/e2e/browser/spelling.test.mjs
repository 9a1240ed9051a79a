// Spell checking of the message box as the desktop shell's page does it, in Chromium with the
// shell's command interface played by a double in the page (its dictionary knows one misspelling,
// "teh"): the underline waits for the caret to leave the word, mentions, links and emoji codes are
// never underlined, and a suggestion picked from the right-click menu replaces the word with the
// caret after it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { freshUser, signedInWithHooks } from './sign-in-steps.mjs';

const EDITOR = '.composer-editor';

/** The shell's command interface, as far as spell checking asks it; every other command fails. */
function installSpellShell() {
  const calls = [];
  window.__spellCalls = calls;
  window.__TUVIMO_INTERNALS__ = {
    metadata: { currentWindow: { label: 'main' }, currentWebview: { label: 'main' } },
    invoke(cmd, args) {
      calls.push({ cmd, args, at: performance.now() });
      if (cmd === 'spell_check_text') {
        return Promise.resolve([...args.text.matchAll(/(?<!\p{L})teh(?!\p{L})/gu)].map((m) => ({ start: m.index, length: 3 })));
      }
      if (cmd === 'spell_suggest') {
        return Promise.resolve(
          args.word === 'teh'
            ? { misspelled: true, language: 'en-US', suggestions: ['the', 'tehnicality'] }
            : { misspelled: false, language: '', suggestions: [] },
        );
      }
      if (cmd === 'spell_languages') return Promise.resolve(args.languages.filter((tag) => tag !== 'fr-FR'));
      return Promise.reject(`Command ${cmd} not found`);
    },
    transformCallback: () => 0,
    unregisterCallback: () => {},
  };
}

/** The underlined words of the box: [text, start offset in the box's text]. */
const underlined = (page) =>
  page.evaluate(() => {
    const editor = document.querySelector('.composer-editor');
    return [...(CSS.highlights.get('tuvimo-spelling') ?? [])].map((range) => {
      const before = document.createRange();
      before.setStart(editor, 0);
      before.setEnd(range.startContainer, range.startOffset);
      return [range.toString(), before.toString().length];
    });
  });

describe('spell checking in the message box with the shell', () => {
  let server;
  let client;
  let page;
  const ann = freshUser('ann');
  const bob = freshUser('bob');

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    const ids = (await server.control.seedMessaging({ users: [ann, bob] })).users;
    await server.control.seedMessaging({ chats: [{ user_ids: ids }] });
    page = await signedInWithHooks(client, server, ann, '.chat-list-area, .chat-view');
    // The shell's interface appears before the conversation (and its message box) opens.
    await page.evaluate(installSpellShell);
    await page.evaluate((id) => window.__tuvimoChat.openDirectChat(id), ids[1]);
    await page.locator(EDITOR).waitFor();
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  /** Empties the box and types `text` into it, the caret at its end. */
  const typeFresh = async (text) => {
    await page.locator(EDITOR).click();
    await page.keyboard.press('Control+A');
    await page.keyboard.press('Backspace');
    await page.waitForFunction((s) => document.querySelector(s).textContent === '', EDITOR);
    await page.keyboard.insertText(text);
    // The box's text as checked (an emoji code shows as its picture, but is checked as its code).
    await page.waitForFunction((t) => window.__spellCalls.some((c) => c.cmd === 'spell_check_text' && c.args.text === t), text);
    // Until the checks the typing asked for are over (an answer still on its way would be drawn
    // with the caret where it is by then).
    await page.waitForFunction(() => performance.now() - (window.__spellCalls.at(-1)?.at ?? 0) > 700, null, { polling: 50 });
  };

  it('underlines a misspelt word only 400 ms after the caret leaves it', async () => {
    await typeFresh('a teh');
    // Checked, but the word at the caret is left alone.
    assert.deepEqual(await underlined(page), []);
    const moved = await page.evaluate(
      () =>
        new Promise((resolve) => {
          document.addEventListener('selectionchange', () => resolve(performance.now()), { once: true });
          const editor = document.querySelector('.composer-editor');
          getSelection().collapse(editor.firstChild.nodeType === 3 ? editor.firstChild : editor.firstChild.firstChild, 0);
        }),
    );
    const shown = await page.waitForFunction(
      () => (CSS.highlights.get('tuvimo-spelling')?.size ? performance.now() : 0),
      null,
      { polling: 5 },
    );
    const waited = (await shown.jsonValue()) - moved;
    assert.ok(waited >= 395, `underlined ${waited} ms after the caret moved`);
    assert.deepEqual(await underlined(page), [['teh', 2]]);
    // The check that drew it was asked only once the caret had rested.
    const check = await page.evaluate((t) => window.__spellCalls.findLast((c) => c.cmd === 'spell_check_text').at - t, moved);
    assert.ok(check >= 395, `checked ${check} ms after the caret moved`);
  });

  it('never underlines a mention, a link or an emoji code, only the plain word', async () => {
    const text = '@teh https://teh.x <:teh:1> teh ok';
    await typeFresh(text);
    // The stand-in reports all four; the box draws what it keeps of one answer at once.
    await page.waitForFunction(() => CSS.highlights.get('tuvimo-spelling')?.size > 0);
    const shown = await page.locator(EDITOR).evaluate((el) => el.textContent);
    assert.deepEqual(await underlined(page), [['teh', shown.lastIndexOf('teh')]]);
  });

  it("a suggestion from the right-click menu replaces the word, the caret after it", async () => {
    await typeFresh('a teh b');
    await page.keyboard.press('Home');
    await page.waitForFunction(() => CSS.highlights.get('tuvimo-spelling')?.size === 1);
    const box = await page.evaluate(() => {
      const r = [...CSS.highlights.get('tuvimo-spelling')][0].getBoundingClientRect();
      return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
    });
    await page.mouse.click(box.x, box.y, { button: 'right' });
    const entry = page.locator('.tuvimo-context-menu [role="menuitem"]').filter({ has: page.locator('.tuvimo-context-menu__chevron') });
    const suggestion = page.getByRole('menuitem', { name: 'tehnicality', exact: true });
    // The entry opens its list when pointed at, or when pressed.
    await entry.hover();
    if (!(await suggestion.isVisible())) await entry.click();
    await suggestion.click();
    await page.waitForFunction((s) => document.querySelector(s).textContent === 'a tehnicality b', EDITOR);
    const caret = await page.evaluate(() => {
      const editor = document.querySelector('.composer-editor');
      const selection = getSelection();
      const before = document.createRange();
      before.setStart(editor, 0);
      before.setEnd(selection.focusNode, selection.focusOffset);
      return { collapsed: selection.isCollapsed, at: before.toString().length, focused: document.activeElement === editor };
    });
    assert.deepEqual(caret, { collapsed: true, at: 'a tehnicality'.length, focused: true });
    // The word under the pointer was asked, in the Latin dictionaries.
    const asked = await page.evaluate(() => window.__spellCalls.filter((c) => c.cmd === 'spell_suggest').map((c) => c.args));
    assert.deepEqual(asked[0], { word: 'teh', languages: ['en-US', 'en-GB'] });
  });
});
