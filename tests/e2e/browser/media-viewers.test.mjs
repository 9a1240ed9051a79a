// The media viewers' motion and touches in a phone-sized Chromium against the reference server:
// the image viewer flies out of the pressed cell and back into it (not with reduced motion);
// with the Android shell played by a double in the page, a tap hides and shows the controls, a
// double tap zooms, a short vertical swipe springs back and a long one closes with the backdrop
// fading; an inline video zooms by a double tap or a touchpad's pinch (a plain wheel turn scrolls
// the chat) and opens its viewer from its box by a tap.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { ANDROID_USER_AGENT, startClient } from '../lib/browser.mjs';
import { png, recordWebm, upload } from '../lib/media-fixtures.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { eventually, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

describe('media viewers: motion and touches', () => {
  let server;
  let client;
  let page;
  let cdp;
  const ann = freshUser('ann');
  const bob = freshUser('bob');
  const files = {};

  // Touches carry their own times, so a loaded machine's slow round trips do not stretch a tap
  // past 300 ms; the events of a double tap are sent in one go.
  const touchEvent = (type, points, at = Date.now()) => ({ type, timestamp: at / 1000, touchPoints: points.map((p, i) => ({ x: Math.round(p.x), y: Math.round(p.y), id: i + 1 })) });
  const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', touchEvent(type, points));
  const tapEvents = (at, start) => [touchEvent('touchStart', [at], start), touchEvent('touchEnd', [], start + 40)];
  const tap = (at) => Promise.all(tapEvents(at, Date.now()).map((e) => cdp.send('Input.dispatchTouchEvent', e)));
  const doubleTap = (a, b = a) => {
    const start = Date.now();
    return Promise.all([...tapEvents(a, start), ...tapEvents(b, start + 100)].map((e) => cdp.send('Input.dispatchTouchEvent', e)));
  };
  const centre = async (locator) => {
    const box = await locator.boundingBox();
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
  };
  const cell = (n) => page.locator(`[data-image-file="${files.images[n]}"]`);
  const openCell = async (n) => {
    const img = cell(n).locator('img');
    await img.scrollIntoViewIfNeeded();
    await eventually(() => img.evaluate((el) => el.complete && el.naturalWidth > 0).catch(() => false), { timeout: 30000, message: 'the picture loaded' });
    const rect = await cell(n).evaluate((el) => el.getBoundingClientRect().toJSON());
    await img.click();
    await page.locator('.image-viewer[data-phase="open"]').waitFor();
    return rect;
  };
  const flights = () => page.evaluate(() => window.__flights.splice(0));

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient({ viewport: { width: 400, height: 800 }, args: [`--user-agent=${ANDROID_USER_AGENT}`] })]);
    const ids = (await server.control.seedMessaging({ users: [ann, bob] })).users;
    const chatId = (await server.control.seedMessaging({ chats: [{ user_ids: ids }] })).chats[0];
    const { token } = await server.control.signIn(bob.email);
    page = await signedInWithHooks(client, server, ann);
    const recording = await recordWebm(page, { kind: 'video', ms: 1200 });
    files.images = [];
    for (const colour of [[200, 40, 40], [40, 200, 40], [40, 40, 200]]) files.images.push((await upload(server, token, `c${colour[0]}.png`, 'image/png', png(160, 120, colour))).id);
    files.video = (await upload(server, token, 'clip.webm', 'video/webm', recording)).id;
    const at = (n) => new Date(Date.UTC(2026, 0, 1, 0, n)).toISOString();
    await server.control.seedMessaging({
      messages: [
        { channel_id: chatId, user_id: ids[1], content: 'album', file_ids: files.images, created_at: at(1) },
        { channel_id: chatId, user_id: ids[1], content: '', file_ids: [files.video], created_at: at(2) },
      ],
    });
    // The viewers' flights as the page asks for them: the box animated, its frames and timing.
    await page.evaluate(() => {
      window.__flights = [];
      const animate = Element.prototype.animate;
      Element.prototype.animate = function (frames, options) {
        if (/__stage/.test(this.className)) window.__flights.push({ box: this.className, rect: this.getBoundingClientRect().toJSON(), frames: frames.map((f) => f.transform), duration: options.duration, easing: options.easing });
        return animate.call(this, frames, options);
      };
    });
    await page.evaluate((id) => window.__tuvimoChat.openDirectChat(id), ids[1]);
    await page.locator('.chat-composer__input').waitFor();
    cdp = await page.context().newCDPSession(page);
  });

  after(async () => {
    await cdp?.detach().catch(() => {});
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('flies the image viewer out of the pressed cell and back into it, and not with reduced motion', async () => {
    const from = await openCell(1);
    const [open] = await flights();
    assert.equal(open?.duration, 260, JSON.stringify(open));
    assert.equal(open.easing, 'cubic-bezier(.2,.8,.2,1)');
    // The first frame draws the picture's box over the cell: the same centre, fitted inside it.
    const [, x, y, scale] = open.frames[0].match(/translate\((-?[\d.]+)px, (-?[\d.]+)px\) scale\(([\d.]+)\)/).map(Number);
    const r = open.rect;
    assert.ok(Math.abs(r.x + r.width / 2 + x - (from.x + from.width / 2)) < 1 && Math.abs(r.y + r.height / 2 + y - (from.y + from.height / 2)) < 1, JSON.stringify({ from, open }));
    assert.ok(r.width * scale <= from.width + 0.5 && r.height * scale <= from.height + 0.5, 'fitted inside the cell');
    assert.ok(Math.abs(r.width * scale - from.width) < 0.5 || Math.abs(r.height * scale - from.height) < 0.5, 'as large as the cell allows');

    await page.keyboard.press('Escape');
    await page.locator('.image-viewer[data-phase="closing"]').waitFor({ state: 'attached' }).catch(() => {});
    await page.locator('.image-viewer').waitFor({ state: 'detached' });
    const [close] = await flights();
    assert.equal(close?.duration, 230, JSON.stringify(close));
    assert.deepEqual(close.frames, ['none', open.frames[0]], 'back into the same cell');

    await page.emulateMedia({ reducedMotion: 'reduce' });
    try {
      await openCell(1);
      await page.keyboard.press('Escape');
      await page.locator('.image-viewer').waitFor({ state: 'detached' });
      assert.deepEqual(await flights(), []);
    } finally {
      await page.emulateMedia({ reducedMotion: 'no-preference' });
    }
  });

  it('in the Android app: a tap toggles the controls, a double tap zooms, a vertical swipe closes', async () => {
    // The shell's global, with no native objects behind it, makes the page the Android app's;
    // the media cache started before (the inline video looked it up) stays the browser's.
    await page.locator(`.inline-video[data-video-file="${files.video}"] video`).waitFor({ state: 'attached', timeout: 30000 });
    await page.evaluate(() => (window.__TUVIMO__ = {}));
    await openCell(0);
    // Every change of the controls, to see that no tap counts twice.
    await page.evaluate(() => {
      window.__chrome = [];
      new MutationObserver((records) => records.forEach((r) => window.__chrome.push(r.target.getAttribute('data-chrome')))).observe(document.querySelector('.image-viewer'), { attributeFilter: ['data-chrome'] });
    });
    const viewer = page.locator('.image-viewer');
    const counter = page.locator('.image-viewer__counter');
    const zoom = page.locator('.image-viewer__zoom');
    const chrome = (want) => page.locator(`.image-viewer[data-chrome="${want}"]`).waitFor();
    const first = await counter.textContent();
    // A tap on the backdrop's left half: the controls go, and the browser's click of that touch
    // does not also step back.
    await tap({ x: 60, y: 220 });
    await chrome('hidden');
    await tap({ x: 60, y: 220 });
    await chrome('shown');
    assert.equal(await counter.textContent(), first);

    const image = await centre(page.locator('.image-viewer__image'));
    await doubleTap(image, { x: image.x + 10, y: image.y + 5 });
    await eventually(async () => (await zoom.textContent()) === '200%', { message: 'the double tap zoomed' });
    await tap({ x: 60, y: 220 });
    await chrome('hidden');
    await doubleTap(image);
    await eventually(async () => (await zoom.textContent()) === '100%', { message: 'the second double tap reset' });
    await tap({ x: 60, y: 220 });
    // Four single taps, each seen once: a double tap fired no single one besides.
    await eventually(() => page.evaluate(() => window.__chrome.length >= 4), { message: 'the last tap' });
    assert.deepEqual(await page.evaluate(() => window.__chrome), ['hidden', 'shown', 'hidden', 'shown']);

    const backdrop = page.locator('.image-viewer__backdrop');
    const opacity = () => backdrop.evaluate((el) => Number(getComputedStyle(el).opacity));
    await touch('touchStart', [image]);
    for (const dy of [12, 25, 40]) await touch('touchMove', [{ x: image.x, y: image.y + dy }]);
    await touch('touchEnd', []);
    await eventually(async () => (await opacity()) > 0.97, { message: 'the short swipe sprang back' });
    assert.equal(await viewer.count(), 1);

    await touch('touchStart', [image]);
    for (const dy of [15, 40, 80, 150]) await touch('touchMove', [{ x: image.x, y: image.y + dy }]);
    // 150 px of 0.65 × 800: the backdrop at 0.98 − 0.75 × 0.288.
    await eventually(async () => Math.abs((await opacity()) - (0.98 - (0.75 * 150) / 520)) < 0.02, { message: 'the backdrop fading with the drag' });
    await touch('touchEnd', []);
    await viewer.waitFor({ state: 'detached' });
  });

  it('zooms an inline video by a double tap, and a tap opens its viewer out of its box', async () => {
    const box = page.locator(`.inline-video[data-video-file="${files.video}"]`);
    await box.scrollIntoViewIfNeeded();
    await box.locator('video').waitFor({ state: 'attached', timeout: 30000 });
    const at = await centre(box);
    await doubleTap(at);
    const reset = box.locator('.inline-video__zoom-reset');
    await reset.waitFor();
    assert.equal(await reset.textContent(), '↺ 200%');
    await reset.click();
    await reset.waitFor({ state: 'detached' });
    assert.equal(await box.locator('video').getAttribute('data-scale'), '1');

    // A plain wheel turn over it is the chat's to scroll; a touchpad's pinch (a turn with Control) zooms it.
    await page.evaluate(() => window.addEventListener('wheel', (e) => (window.__wheelTaken = e.defaultPrevented)));
    await page.mouse.move(at.x, at.y);
    await page.mouse.wheel(0, -100);
    await eventually(() => page.evaluate(() => window.__wheelTaken === false), { message: 'the plain turn passed on' });
    assert.equal(await reset.count(), 0);
    await page.keyboard.down('Control');
    try {
      await page.mouse.wheel(0, -100);
    } finally {
      await page.keyboard.up('Control');
    }
    await reset.waitFor();
    assert.equal(await reset.textContent(), '↺ 122%');
    assert.equal(await page.evaluate(() => window.__wheelTaken), true);
    await reset.click();
    await reset.waitFor({ state: 'detached' });

    const from = await box.evaluate((el) => el.getBoundingClientRect().toJSON());
    await flights();
    await tap(at);
    await page.locator('.video-viewer[data-phase="open"]').waitFor({ timeout: 30000 });
    const [open] = await flights();
    assert.equal(open?.box, 'video-viewer__stage');
    const [, x, y] = open.frames[0].match(/translate\((-?[\d.]+)px, (-?[\d.]+)px\)/).map(Number);
    assert.ok(Math.abs(open.rect.x + open.rect.width / 2 + x - (from.x + from.width / 2)) < 1 && Math.abs(open.rect.y + open.rect.height / 2 + y - (from.y + from.height / 2)) < 1, JSON.stringify({ from, open }));
    // In the Android app a tap on the video shows or hides the viewer's controls.
    const stage = await centre(page.locator('.video-viewer__stage'));
    await tap(stage);
    await page.locator('.video-viewer__header.is-hidden').waitFor();
    await tap(stage);
    await page.locator('.video-viewer__header.is-hidden').waitFor({ state: 'detached' });
    await page.keyboard.press('Escape');
    await page.locator('.video-viewer').waitFor({ state: 'detached' });
  });
});
