// How the dialogs look in Chromium against the reference server, in the dark and the light theme,
// in Russian and English: the server settings show their tabs beside the content on a solid
// surface; no browser file input ("Choose File / No file chosen" in the browser's language) shows
// anywhere, a kit button with the interface's text stands in its place; the confirm dialog is
// solid, and a dialog's glass keeps the page's text from showing through; a report names the
// user as the rest of the client does. Screenshots go under the build folder's dialog-look.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, createAccount, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

const SHOTS = join(process.env.TUVIMO_BUILD_DIR ?? tmpdir(), 'dialog-look');
const LOOKS = [
  ['dark', 'ru'],
  ['light', 'ru'],
  ['dark', 'en'],
  ['light', 'en'],
];
const TEXTS = {
  ru: { pictures: ['Загрузить аватар', 'Загрузить баннер'], chooseFile: 'Выбрать файл' },
  en: { pictures: ['Upload avatar', 'Upload banner'], chooseFile: 'Choose file' },
};
const BORIS = 'Борис Петров';

/** The alpha of an element's computed background (1 for a solid colour). */
const backgroundAlpha = (locator) =>
  locator.evaluate((el) => {
    const colour = getComputedStyle(el).backgroundColor;
    const slash = colour.match(/\/\s*([\d.]+)(%?)\s*\)$/);
    if (slash) return Number(slash[1]) / (slash[2] ? 100 : 1);
    const parts = colour.match(/\(([^)]*)\)/)?.[1].split(',') ?? [];
    return parts.length === 4 ? Number(parts[3]) : colour === 'transparent' ? 0 : 1;
  });
const visibleFileInputs = (scope) => scope.locator('input[type="file"]:visible').count();

describe('the look of the dialogs', () => {
  let server;
  let client;
  let page;
  let borisId;
  let ownerToken;

  /** Waits until a dialog's entry animation has ended: fully shown, in place. */
  async function settled(selector) {
    await page.waitForFunction((selector) => {
      const style = getComputedStyle(document.querySelector(selector));
      return style.opacity === '1' && style.transform === 'none';
    }, selector, { timeout: 10000 });
  }
  async function look(theme, language) {
    // The account's own locale is the interface language on every start: it is the one changed.
    await apiCall(server, 'PUT', '/api/profile', { token: ownerToken, body: { locale: language } });
    await page.evaluate(({ theme, language }) => {
      const stored = JSON.parse(localStorage.getItem('tuvimo_settings') || '{}');
      localStorage.setItem('tuvimo_settings', JSON.stringify({ ...stored, theme, language }));
    }, { theme, language });
    await page.reload();
    await page.locator('[data-testid="channel-list"]').waitFor();
    await page.evaluate(() => document.fonts.ready);
  }
  async function openServerSettings() {
    await page.locator('[data-testid="channel-list"] .channel-list__title').click();
    await page.locator('[data-menu-item-id="server-settings"]').click();
    const dialog = page.locator('.guild-settings');
    await dialog.locator('[data-testid="general-tab"]').waitFor();
    await settled('.guild-settings');
    return dialog;
  }

  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient({ viewport: { width: 1200, height: 800 } })]);
    const [owner, boris] = await Promise.all([createAccount(server, freshUser('dlook')), createAccount(server, freshUser('boris'))]);
    borisId = boris.user.id;
    const [{ token }, { token: borisToken }] = await Promise.all([server.control.signIn(owner.email), server.control.signIn(boris.email)]);
    ownerToken = token;
    await apiCall(server, 'PUT', '/api/profile', { token: borisToken, body: { display_name: BORIS } });
    const made = await apiCall(server, 'POST', '/api/guilds', { token, body: { name: 'Витрина' } });
    const guild = made.guild ?? made;
    const { code } = await apiCall(server, 'POST', `/api/guilds/${guild.id}/invites`, { token, body: {} });
    await apiCall(server, 'POST', '/api/invites/join', { token: borisToken, body: { code } });
    page = await signedInWithHooks(client, server, owner, '[data-testid="channel-list"]');
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  for (const [theme, language] of LOOKS) {
    it(`server settings, confirm and report in the ${theme} theme, ${language}`, async () => {
      await look(theme, language);
      const dialog = await openServerSettings();
      const nav = await dialog.locator('.guild-settings__tabs').boundingBox();
      const body = await dialog.locator('.guild-settings__body').boundingBox();
      assert.ok(nav.x + nav.width <= body.x + 1 && Math.abs(nav.y - body.y) < 2, `tabs ${JSON.stringify(nav)} beside the content ${JSON.stringify(body)}`);
      assert.equal(await backgroundAlpha(dialog), 1, 'the settings surface is solid');
      assert.equal(await visibleFileInputs(dialog), 0, 'no browser file input in the general tab');
      const pickers = dialog.locator('[data-pick]');
      assert.deepEqual(await pickers.allTextContents(), TEXTS[language].pictures);
      assert.ok((await pickers.first().getAttribute('class')).includes('kit-button'), 'the pictures are chosen with the kit button');
      const chooser = page.waitForEvent('filechooser', { timeout: 10000 });
      await pickers.first().click();
      assert.equal((await chooser).isMultiple(), false, 'the avatar button opens the file chooser for one picture');
      await page.screenshot({ path: join(SHOTS, `server-settings-${theme}-${language}.png`) });

      await dialog.locator('[data-testid="delete-guild"]').click();
      const confirm = page.locator('.confirm-dialog');
      await confirm.waitFor();
      await settled('.confirm-dialog');
      assert.equal(await backgroundAlpha(confirm), 1, 'the confirm dialog is solid');
      await page.screenshot({ path: join(SHOTS, `confirm-${theme}-${language}.png`) });
      await page.keyboard.press('Escape');
      await confirm.waitFor({ state: 'detached' });
      await page.keyboard.press('Escape');
      await dialog.waitFor({ state: 'detached' });

      await page.evaluate(({ id, name }) => window.__tuvimoPeople.openUserMenu({ user: { id, username: 'boris', display_name: name }, x: 300, y: 200 }), { id: borisId, name: BORIS });
      await page.locator('[data-menu-item-id="report"]').click();
      const report = page.locator('.report-dialog');
      await report.locator('[data-testid="report-form"]').waitFor();
      assert.equal(await report.getByTestId('report-target').textContent(), BORIS);
      assert.equal(await backgroundAlpha(report), 1, 'the report dialog is solid');
      assert.equal(await visibleFileInputs(report), 0, 'no browser file input beside the screenshots');
      await page.screenshot({ path: join(SHOTS, `report-${theme}-${language}.png`) });
      await report.locator('.modal-form-close').click();
      await report.waitFor({ state: 'detached' });
    });
  }

  it('the settings dialog shows no browser file input: the profile pictures and the backup file use kit buttons', async () => {
    await look('dark', 'ru');
    await page.evaluate(() => window.dispatchEvent(new Event('tuvimoOpenSettings')));
    const settings = page.locator('[data-tuvimo-settings-dialog="open"]');
    await settings.locator('[data-uploader="avatar"]').waitFor();
    assert.equal(await visibleFileInputs(settings), 0, 'the profile section');
    await settings.locator('.settings-nav__item[data-section="account-security"]').click();
    const card = settings.locator('#account-dm-backup');
    await card.getByRole('button', { name: 'Открыть копию' }).click();
    await card.locator('.dm-backup__open').waitFor();
    assert.equal(await visibleFileInputs(settings), 0, 'the backup card');
    assert.equal(await card.locator('.dm-backup__file button').textContent(), TEXTS.ru.chooseFile);
    await page.screenshot({ path: join(SHOTS, 'backup-dark-ru.png') });
  });

  for (const theme of ['dark', 'light']) {
    it(`a dialog's glass in the ${theme} theme keeps the page from showing through`, async () => {
      await look(theme, 'ru');
      // With transparency on (the desktop shell's default) a dialog wears the glass surface.
      await page.evaluate(() => {
        const probe = document.createElement('div');
        probe.className = 'app-dialog-surface kit-glass modal-glass-surface glass-blur-ready is-open';
        probe.dataset.glassProbe = '';
        probe.style.cssText = 'position: fixed; left: 40px; top: 40px; width: 480px; height: 200px; padding: 24px; z-index: 5000';
        probe.textContent = 'Удалить сервер?';
        document.body.appendChild(probe);
      });
      const value = await backgroundAlpha(page.locator('[data-glass-probe]'));
      await page.screenshot({ path: join(SHOTS, `glass-${theme}-ru.png`) });
      assert.ok(value >= 0.85, `the glass lets ${Math.round((1 - value) * 100)} % of the page through`);
    });
  }
});
