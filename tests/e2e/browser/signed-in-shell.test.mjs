// The signed-in shell in a browser: signing in reaches the main screen, the sign-out question opens
// and closes from the keyboard with the focus handed back, and the main area's scroll thumb drags
// its content to its end.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient, waitForSelector } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { freshPage, signOutButton, signedInOn, socketOf } from './sign-in-steps.mjs';

describe('signed-in shell', () => {
  let client;
  let server;

  before(async () => {
    // A low window, so that the main area's tip runs past its scroll area.
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient({ viewport: { width: 900, height: 340 } })]);
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('is reached by signing in, with its socket open and no title bar outside the shell', async () => {
    const page = await freshPage(client);
    const who = await signedInOn(page, client, server);
    await waitForSelector(page, '.chat-screen');
    await socketOf(server, who.user.id);
    assert.equal(await page.locator('.titlebar').count(), 0);
    assert.equal(await page.locator('.onboarding-hint__title').textContent(), 'Добро пожаловать в Tuvimo!');
    await page.close();
  });

  it('opens the sign-out question from the keyboard and closes it with Escape', async () => {
    const page = await freshPage(client);
    await signedInOn(page, client, server);
    const signOut = await signOutButton(page);
    await signOut.focus();
    await page.keyboard.press('Enter');
    const dialog = page.getByRole('dialog', { name: 'Выйти из аккаунта?' });
    await dialog.waitFor();
    // The focus moves into the dialog and Tab keeps it there.
    await page.waitForFunction(() => document.activeElement?.closest('.confirm-dialog') !== null);
    for (let i = 0; i < 3; i++) {
      await page.keyboard.press('Tab');
      assert.equal(await page.evaluate(() => document.activeElement?.closest('.confirm-dialog') !== null), true, `Tab ${i + 1}`);
    }
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
    assert.equal(await page.evaluate(() => document.activeElement?.textContent), 'Выйти из аккаунта');
    assert.equal(await page.locator('.login-screen').count(), 0, 'still signed in');

    // Enter answers yes.
    await page.keyboard.press('Enter');
    await dialog.waitFor();
    await page.waitForFunction(() => document.activeElement?.closest('.confirm-dialog') !== null);
    await page.keyboard.press('Enter');
    await waitForSelector(page, '.login-screen');
    await page.close();
  });

  it('drags the scroll thumb to the end of the track and the content to its end', async () => {
    const page = await freshPage(client);
    await signedInOn(page, client, server);
    const area = page.locator('.chat-main__idle');
    const viewport = area.locator('.scroll-area-viewport');
    await waitForSelector(page, '.chat-main__idle .scroll-area-thumb-vertical');
    const sizes = await viewport.evaluate((el) => ({ scroll: el.scrollHeight, client: el.clientHeight, top: el.scrollTop }));
    assert.ok(sizes.scroll > sizes.client + 2, `the content overflows (${sizes.scroll} > ${sizes.client})`);
    assert.equal(sizes.top, 0);

    const track = area.locator('.scroll-area-track-vertical');
    await area.hover();
    await page.waitForFunction(() => document.querySelector('.chat-main__idle .scroll-area-track-vertical')?.classList.contains('is-active'));
    const thumbBox = await area.locator('.scroll-area-thumb-vertical').boundingBox();
    const trackBox = await track.boundingBox();
    await page.mouse.move(thumbBox.x + thumbBox.width / 2, thumbBox.y + thumbBox.height / 2);
    await page.mouse.down();
    // Past the end of the track, in steps, and outside the area: the drag follows the window.
    const end = trackBox.y + trackBox.height + 60;
    for (let y = thumbBox.y + thumbBox.height / 2; y <= end; y += 20) await page.mouse.move(thumbBox.x + 2, y);
    await page.mouse.up();

    const after = await viewport.evaluate((el) => ({ top: el.scrollTop, max: el.scrollHeight - el.clientHeight }));
    assert.ok(Math.abs(after.top - after.max) <= 1, `scrolled to the end (${after.top} of ${after.max})`);
    await page.waitForFunction(() => {
      const thumb = document.querySelector('.chat-main__idle .scroll-area-thumb-vertical');
      const track = document.querySelector('.chat-main__idle .scroll-area-track-vertical');
      if (!thumb || !track) return false;
      const t = thumb.getBoundingClientRect();
      const r = track.getBoundingClientRect();
      return Math.abs(r.bottom - 2 - t.bottom) <= 1;
    }, null, { timeout: 2000 });
    assert.equal(
      await page.evaluate(() => document.querySelector('.chat-main__idle .scroll-area-edge-fade--top')?.classList.contains('is-visible')),
      true,
    );
    await page.close();
  });
});
