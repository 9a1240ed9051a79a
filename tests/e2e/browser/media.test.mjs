// Media in a conversation, in Chromium against the reference server: voice messages hand over to
// the next one and the last one clears the player, each ending once; the last music track comes
// back after a reload paused at its place with no ticket in storage; risky file names ask first;
// the image viewer counts the chat's images, zooms at the pointer, pans, pinches and steps by a
// swipe. Sounds are WAV tones made here.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { png, wav } from '../lib/media-fixtures.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { eventually, freshUser, signedInWithHooks, waitSignedIn } from './sign-in-steps.mjs';

/** Pictures of 160 × 120 px, big enough to aim at a point of one. */
const PNG = png(160, 120, [40, 160, 90]);

async function upload(server, token, name, type, bytes) {
  const form = new FormData();
  form.append('file', new Blob([bytes], { type }), name);
  const res = await fetch(`${server.baseUrl}/api/files/upload`, { method: 'POST', headers: { Authorization: `Bearer ${token}` }, body: form });
  assert.equal(res.status, 200, await res.clone().text());
  return (await res.json()).file.id;
}

describe('media in a conversation', () => {
  let server;
  let client;
  let page;
  const ann = freshUser('ann');
  const bob = freshUser('bob');
  let ids;
  let chatId;
  const files = {};

  const openChat = async () => {
    await page.evaluate((id) => window.__tuvimoChat.openDirectChat(id), ids[1]);
    await page.locator('.chat-composer__input').waitFor();
  };
  const audio = () => page.evaluate(() => {
    const s = window.__tuvimoAudio.state();
    return { id: s.currentTrack?.id ?? null, time: s.currentTime, playing: s.isPlaying };
  });

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    const seeded = await server.control.seedMessaging({ users: [ann, bob] });
    ids = seeded.users;
    const chats = await server.control.seedMessaging({ chats: [{ user_ids: ids }] });
    chatId = chats.chats[0];
    const { token } = await server.control.signIn(bob.email);
    files.voiceA = await upload(server, token, 'voice-1700000001.wav', 'audio/wav', wav(0.8));
    files.voiceB = await upload(server, token, 'voice-1700000002.wav', 'audio/wav', wav(0.8, 660));
    files.song = await upload(server, token, 'song.wav', 'audio/wav', wav(6, 330));
    files.risky = await upload(server, token, 'SETUP.EXE', 'application/octet-stream', Buffer.from('MZ'));
    files.safe = await upload(server, token, 'setup.exe.txt', 'text/plain', Buffer.from('plain text'));
    files.images = [];
    for (let i = 0; i < 9; i += 1) files.images.push(await upload(server, token, `p${i}.png`, 'image/png', PNG));
    const at = (n) => new Date(Date.UTC(2026, 0, 1, 0, n)).toISOString();
    await server.control.seedMessaging({
      messages: [
        { channel_id: chatId, user_id: ids[1], content: 'pictures', file_ids: files.images, created_at: at(1) },
        { channel_id: chatId, user_id: ids[1], content: '', file_ids: [files.risky], created_at: at(2) },
        { channel_id: chatId, user_id: ids[1], content: '', file_ids: [files.safe], created_at: at(3) },
        { channel_id: chatId, user_id: ids[1], content: '', file_ids: [files.song], created_at: at(4) },
        { channel_id: chatId, user_id: ids[1], content: '', file_ids: [files.voiceA], created_at: at(5) },
        { channel_id: chatId, user_id: ids[1], content: '', file_ids: [files.voiceB], created_at: at(6) },
      ],
    });
    page = await signedInWithHooks(client, server, ann);
    await openChat();
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('plays voice A to its end, hands over to B once, and the last one clears the player', async () => {
    const first = page.locator(`[data-voice-file="${files.voiceA}"] .voice-message__play`);
    await first.scrollIntoViewIfNeeded();
    await page.evaluate(() => window.__tuvimoAudio.log.splice(0));
    await first.click();
    await eventually(async () => (await audio()).id === files.voiceB, { timeout: 20000, message: 'voice B after A' });
    await eventually(async () => (await audio()).id === null, { timeout: 20000, message: 'the player cleared after B' });
    const log = await page.evaluate(() => window.__tuvimoAudio.log);
    const order = log.map((e) => e.id).filter((id, i, all) => id !== all[i - 1]);
    assert.deepEqual(order, [files.voiceA, files.voiceB, null]);
    // Neither track went back to the start once it had played on.
    for (const id of [files.voiceA, files.voiceB]) {
      const times = log.filter((e) => e.id === id && e.playing).map((e) => e.time);
      const peak = times.indexOf(Math.max(...times));
      assert.ok(times.slice(0, peak).every((t, i, all) => i === 0 || t >= all[i - 1] - 0.05), `no restart of ${id}: ${times}`);
    }
  });

  it('brings the last music track back after a reload, paused at its place, with no ticket stored', async () => {
    const card = page.locator(`[data-audio-file="${files.song}"] .audio-card__play`);
    await card.scrollIntoViewIfNeeded();
    await card.click();
    await eventually(async () => (await audio()).time > 1, { timeout: 20000, message: 'the song playing past 1 s' });
    await page.evaluate(() => window.__tuvimoAudio.engine.pause());
    const saved = await page.evaluate(() => Object.entries(localStorage).filter(([k]) => k.startsWith('tuvimo-audio-player:')));
    assert.equal(saved.length, 1);
    assert.ok(!saved[0][1].includes('ticket'), saved[0][1]);
    const position = JSON.parse(saved[0][1]).position;
    assert.ok(position > 1, `saved at ${position}`);
    await page.reload();
    await waitSignedIn(page);
    await openChat();
    const back = await eventually(async () => {
      const s = await audio();
      return s.id === files.song && s;
    }, { message: 'the song restored' });
    assert.equal(back.playing, false);
    assert.ok(Math.abs(back.time - position) < 0.5, `restored at ${back.time}, saved ${position}`);
    await page.locator('[data-global-audio-bar]').waitFor();
    await page.evaluate(() => window.__tuvimoAudio.engine.stop());
  });

  it('asks before downloading SETUP.EXE and not for setup.exe.txt', async () => {
    const risky = page.locator(`[data-file-id="${files.risky}"] .message-file-card__button`);
    await risky.scrollIntoViewIfNeeded();
    await risky.click();
    const dialog = page.locator('.confirm-dialog__title');
    await dialog.waitFor();
    assert.equal(await dialog.textContent(), 'Потенциально опасный файл');
    await page.locator('.confirm-dialog__footer button', { hasText: 'Отмена' }).click();
    await dialog.waitFor({ state: 'detached' });
    const safe = page.locator(`[data-file-id="${files.safe}"] .message-file-card__button`);
    await safe.click();
    await eventually(async () => (await safe.textContent()) === 'Скачано', { message: 'the plain file downloaded' });
    assert.equal(await page.locator('.confirm-dialog__title').count(), 0);
  });

  it('counts the chat images in the viewer', async () => {
    // The cell is drawn at once; its picture only once the image cache answers (from the copy
    // stored before the reload). Wait for the picture itself to have loaded before opening it.
    const cell = page.locator(`[data-image-file="${files.images[2]}"]`);
    await cell.scrollIntoViewIfNeeded();
    const third = cell.locator('img');
    await eventually(() => third.evaluate((img) => img.complete && img.naturalWidth > 0, null, { timeout: 1000 }).catch(() => false), {
      timeout: 30000,
      message: 'the third picture loaded',
    });
    await third.click();
    const counter = page.locator('.image-viewer__counter');
    await counter.waitFor();
    assert.equal(await counter.textContent(), 'В чате: 3 из 9');
    await page.keyboard.press('ArrowRight');
    await eventually(async () => (await counter.textContent()) === 'В чате: 4 из 9', { message: 'the next image' });
    await page.keyboard.press('Escape');
    await counter.waitFor({ state: 'detached' });
  });

  it('zooms the viewer at the double-clicked point and the wheel, pans by the mouse, pinches, and steps by a swipe', async () => {
    const cell = page.locator(`[data-image-file="${files.images[0]}"]`);
    await cell.scrollIntoViewIfNeeded();
    await eventually(() => cell.locator('img').evaluate((img) => img.complete && img.naturalWidth > 0, null, { timeout: 1000 }).catch(() => false), {
      timeout: 30000,
      message: 'the first picture loaded',
    });
    await cell.locator('img').click();
    const counter = page.locator('.image-viewer__counter');
    await counter.waitFor();
    assert.equal(await counter.textContent(), 'В чате: 1 из 9');
    // Measured once it has flown in from the cell.
    await page.locator('.image-viewer[data-phase="open"]').waitFor();
    const picture = page.locator('.image-viewer__image');
    const label = page.locator('.image-viewer__zoom');
    // The picture's rectangle once its transform has settled (it eases over 0.12 s).
    const settled = async (want) => {
      await eventually(async () => (await label.textContent()) === want, { message: `zoom ${want}` });
      let last = null;
      return eventually(async () => {
        const box = await picture.boundingBox();
        const same = last && Math.abs(box.x - last.x) < 0.5 && Math.abs(box.width - last.width) < 0.5;
        last = box;
        return same && box;
      }, { message: `the picture still at ${want}` });
    };
    const plain = await settled('100%');
    // What the pointer aims at, in the picture's own pixels.
    const aimed = (box, at) => ({ x: ((at.x - box.x) / box.width) * 160, y: ((at.y - box.y) / box.height) * 120 });

    const at = { x: plain.x + plain.width * 0.75, y: plain.y + plain.height * 0.75 };
    await page.mouse.dblclick(at.x, at.y);
    const doubled = await settled('200%');
    assert.ok(Math.abs(doubled.width - plain.width * 2) < 1, `twice as wide: ${doubled.width}`);
    const under = aimed(doubled, at);
    assert.ok(Math.abs(under.x - 120) < 1.5 && Math.abs(under.y - 90) < 1.5, `the double-clicked point stays under the pointer: ${JSON.stringify(under)}`);

    await page.mouse.move(at.x, at.y);
    await page.mouse.down();
    await page.mouse.move(at.x - 25, at.y + 10, { steps: 3 });
    await page.mouse.move(at.x - 50, at.y + 20, { steps: 3 });
    await page.mouse.up();
    const dragged = await settled('200%');
    assert.ok(Math.abs(dragged.x - (doubled.x - 50)) < 1 && Math.abs(dragged.y - (doubled.y + 20)) < 1, `panned by the drag: ${JSON.stringify([doubled, dragged])}`);
    assert.equal(await counter.textContent(), 'В чате: 1 из 9', 'the drag did not step');

    await label.click();
    const back = await settled('100%');
    assert.ok(Math.abs(back.x - plain.x) < 1 && Math.abs(back.y - plain.y) < 1, 'the reset centres the picture');
    await page.mouse.move(at.x, at.y);
    await page.mouse.wheel(0, -100);
    await settled('115%');
    await page.mouse.wheel(0, 100);
    await settled('100%');

    const cdp = await page.context().newCDPSession(page);
    try {
      const touch = (type, points) => cdp.send('Input.dispatchTouchEvent', { type, touchPoints: points.map((p, i) => ({ x: Math.round(p.x), y: Math.round(p.y), id: i + 1 })) });
      const mid = { x: plain.x + plain.width / 2, y: plain.y + plain.height / 2 };
      // Two fingers 60 px apart spread to 120 px around the middle: twice the size.
      await touch('touchStart', [{ x: mid.x - 30, y: mid.y }, { x: mid.x + 30, y: mid.y }]);
      for (const spread of [40, 50, 60]) await touch('touchMove', [{ x: mid.x - spread, y: mid.y }, { x: mid.x + spread, y: mid.y }]);
      await touch('touchEnd', []);
      await settled('200%');
      await label.click();
      await settled('100%');
      // One finger 150 px to the left: the next picture.
      await touch('touchStart', [mid]);
      for (const dx of [-20, -60, -110, -150]) await touch('touchMove', [{ x: mid.x + dx, y: mid.y + 3 }]);
      await touch('touchEnd', []);
      await eventually(async () => (await counter.textContent()) === 'В чате: 2 из 9', { message: 'the swipe stepped to the next picture' });
    } finally {
      await cdp.detach();
    }
    await page.keyboard.press('Escape');
    await counter.waitFor({ state: 'detached' });
  });
});
