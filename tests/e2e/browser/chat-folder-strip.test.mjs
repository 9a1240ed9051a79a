// The folder strip's gestures in Chromium against the reference server: with more folders than
// fit, the wheel scrolls the strip sideways, a mouse drag scrolls it without pressing the tab it
// ends on, and a touch held on a tab opens that tab's menu without making it active, and lifting
// the finger presses nothing in the menu that opened under it.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, centre, eventually, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

const NAMES = ['Work', 'Home', 'Family', 'Friends', 'Travel', 'Music', 'Books', 'Games'];

describe('the folder strip', () => {
  let server;
  let client;
  let page;
  const strip = () => page.locator('.chat-folders__strip');
  const scrolled = () => strip().evaluate((el) => el.scrollLeft);
  const active = () => page.locator('.chat-folders__tab[aria-pressed="true"]').textContent();

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    const ann = freshUser('ann');
    await server.control.seedMessaging({ users: [ann, freshUser('bob')] });
    const { token } = await server.control.signIn(ann.email);
    for (const name of NAMES) await apiCall(server, 'POST', '/api/folders', { token, body: { name, emoji: '📁', autoRules: [] } });
    page = await signedInWithHooks(client, server, ann);
    await page.locator('.chat-folders__tab', { hasText: 'Games' }).waitFor();
    const { width, scrollWidth } = await strip().evaluate((el) => ({ width: el.clientWidth, scrollWidth: el.scrollWidth }));
    assert.ok(scrollWidth > width + 200, `the strip overflows (${scrollWidth} in ${width})`);
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('scrolls sideways under the wheel', async () => {
    const { x, y } = await centre(strip());
    await page.mouse.move(x, y);
    await page.mouse.wheel(0, 120);
    await eventually(async () => (await scrolled()) >= 100, { message: `the strip scrolled by the wheel (${await scrolled()})` });
  });

  it('scrolls under a mouse drag, and the drag does not press the tab it ends on', async () => {
    await strip().evaluate((el) => (el.scrollLeft = 0));
    const { x, y } = await centre(page.locator('.chat-folders__tab', { hasText: 'Family' }));
    await page.mouse.move(x, y);
    await page.mouse.down();
    await page.mouse.move(x - 90, y, { steps: 6 });
    await page.mouse.up();
    await eventually(async () => Math.abs((await scrolled()) - 90) <= 2, { message: `the strip followed the drag (${await scrolled()})` });
    assert.equal(await active(), 'Все');
  });

  it('opens the menu of a tab held under a finger, and leaves it inactive', async () => {
    await strip().evaluate((el) => (el.scrollLeft = 0));
    const held = page.locator('.chat-folders__tab', { hasText: 'Work' });
    const { x, y } = await centre(held);
    const cdp = await page.context().newCDPSession(page);
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchStart', touchPoints: [{ x, y }] });
    const menu = page.locator('.chat-folders__menu');
    await menu.waitFor({ timeout: 5000 });
    await cdp.send('Input.dispatchTouchEvent', { type: 'touchEnd', touchPoints: [] });
    const items = await menu.locator('[role="menuitem"]').allTextContents();
    assert.ok(items.includes('Переименовать'), `the tab's menu (${items})`);
    assert.equal(await active(), 'Все');
    assert.equal(await page.locator('.chat-folders__dialog').count(), 0, 'lifting the finger pressed nothing in the menu under it');
  });
});
