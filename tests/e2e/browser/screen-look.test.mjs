// How the main screen looks in Chromium against the reference server, at 1200 × 800: every
// control draws with the client's bundled face, emoji with its bundled colour face (this machine
// has no emoji font of its own), the texts keep their contrast in the dark and the light theme,
// and the composer's attachment menu is the kit's menu: themed, closed by Escape or a press outside.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { drawnFaces, EMOJI_IN_COLOUR, lowContrastTexts } from '../lib/screen-checks.mjs';
import { apiCall, createAccount, eventually, freshUser, openChatChannel, signedInInEnglish } from './sign-in-steps.mjs';

const SHOTS = join(process.env.TUVIMO_BUILD_DIR ?? tmpdir(), 'screen-look');
const input = (page) => page.locator('.chat-composer__input');

describe('the look of the main screen', () => {
  let server;
  let client;
  let page;
  let general;

  before(async () => {
    mkdirSync(SHOTS, { recursive: true });
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient({ viewport: { width: 1200, height: 800 } })]);
    const owner = await createAccount(server, freshUser('look'));
    const { token } = await server.control.signIn(owner.email);
    const { guild } = await apiCall(server, 'POST', '/api/guilds', { token, body: { name: 'Palette' } });
    general = (await apiCall(server, 'GET', `/api/guilds/${guild.id}/channels`, { token })).channels.find((c) => c.name === 'general');
    page = await signedInInEnglish(client, server, owner);
    await openChatChannel(page, general.id);
    await input(page).waitFor();
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('every control and text draws with the bundled face, and emoji with the bundled colour face', async () => {
    await input(page).click();
    await page.keyboard.insertText('🎉😀 Party time');
    await page.keyboard.press('Enter');
    const sent = page.locator('.message-list', { hasText: 'Party time' });
    await sent.waitFor();
    await page.evaluate(() => document.fonts.ready);
    await page.evaluate(() => {
      const holders = [...document.querySelectorAll('.message-list *')].filter((el) => [...el.childNodes].some((n) => n.nodeType === 3 && n.textContent.includes('🎉')));
      holders.at(-1)?.setAttribute('data-look-emoji', '');
    });
    // Each piece of a face loads when a character of its range is first drawn, the fallback
    // showing meanwhile: wait until the pieces are in.
    const foreign = async (selector) => [...(await drawnFaces(page, selector))].filter((f) => !/^Manrope/.test(f) && f !== 'Noto Color Emoji');
    await eventually(async () => (await foreign('[data-look-emoji]')).length === 0 && (await drawnFaces(page, '[data-look-emoji]')).has('Noto Color Emoji'), {
      message: 'the message drawn with Manrope and Noto Color Emoji alone',
    }).catch(async (error) => assert.fail(`${error.message}: ${[...(await drawnFaces(page, '[data-look-emoji]'))]}`));
    const controls = 'button, input, textarea, select, [contenteditable="true"]';
    await eventually(async () => (await foreign(controls)).length === 0, { message: 'every control drawn with the bundled faces' }).catch(async (error) =>
      assert.fail(`${error.message}: ${await foreign(controls)}`),
    );
    // Drawn in colour: the pixels of 🎉 drawn with the page's emoji face include saturated ones.
    const { coloured } = await page.evaluate(EMOJI_IN_COLOUR);
    assert.ok(coloured > 50, `🎉 drew ${coloured} coloured pixels`);
    await page.screenshot({ path: join(SHOTS, 'emoji-dark-en.png') });
  });

  it('the attachment menu is themed and closes on Escape and on a press outside', async () => {
    const menu = page.locator('.tuvimo-context-menu');
    await page.locator('.message-composer__attach-button').click();
    await menu.waitFor();
    await page.screenshot({ path: join(SHOTS, 'attach-menu-dark-en.png') });
    assert.deepEqual(await lowContrastTexts(page, { within: '.tuvimo-context-menu' }), []);
    assert.deepEqual(await menu.locator('[role="menuitem"]').allTextContents(), ['Send file', 'Create poll']);
    await page.keyboard.press('Escape');
    await menu.waitFor({ state: 'detached' });
    await page.locator('.message-composer__attach-button').click();
    await menu.waitFor();
    await page.mouse.click(600, 300);
    await menu.waitFor({ state: 'detached' });
  });

  for (const theme of ['dark', 'light']) {
    it(`texts keep 4.5 : 1 against their background in the ${theme} theme`, async () => {
      await page.evaluate((theme) => {
        const stored = JSON.parse(localStorage.getItem('tuvimo_settings') || '{}');
        localStorage.setItem('tuvimo_settings', JSON.stringify({ ...stored, theme }));
      }, theme);
      await page.reload();
      await page.locator('.user-panel').waitFor();
      await openChatChannel(page, general.id);
      await page.locator('.message-list', { hasText: 'Party time' }).waitFor();
      await page.evaluate(() => document.fonts.ready);
      await page.screenshot({ path: join(SHOTS, `channel-${theme}-en.png`) });
      assert.deepEqual(await lowContrastTexts(page), []);
    });
  }
});
