// Sound in a conversation, in Chromium against the reference server: a voice message whose header
// states a longer duration than its sound, a MediaRecorder WebM (no duration until played) and a
// plain recording each end once and hand over, never starting again from 0; an MP3's embedded
// picture becomes the music card's cover and the Media Session artwork, at most 512 px; the
// player's "previous" walks a chat's music back past its first page of 9 messages.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { startClient } from '../lib/browser.mjs';
import { mp3, png, recordWebm, upload, wav } from '../lib/media-fixtures.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { eventually, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

describe('sound in a conversation', () => {
  let server;
  let client;
  let page;
  const ann = freshUser('ann');
  const bob = freshUser('bob');
  const carl = freshUser('carl');
  const files = {};
  let ids;
  let musicChat;

  const audio = () =>
    page.evaluate(() => {
      const s = window.__tuvimoAudio.state();
      return { id: s.currentTrack?.id ?? null, time: s.currentTime, playing: s.isPlaying };
    });

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient({ args: ['--autoplay-policy=no-user-gesture-required'] })]);
    ids = (await server.control.seedMessaging({ users: [ann, bob, carl] })).users;
    const [chatId, carlChat] = (await server.control.seedMessaging({ chats: [{ user_ids: ids.slice(0, 2) }, { user_ids: [ids[0], ids[2]] }] })).chats;
    musicChat = carlChat;
    const { token } = await server.control.signIn(bob.email);
    page = await signedInWithHooks(client, server, ann);
    // A 3 s MP3 cut to its first third: its header still states 3 s.
    const whole = await mp3({ seconds: 3 });
    const [webm, song] = await Promise.all([recordWebm(page, { kind: 'audio', ms: 1500 }), mp3({ seconds: 30, hz: 330, cover: png(800, 600) })]);
    files.cut = (await upload(server, token, 'voice-1700000001.mp3', 'audio/mpeg', whole.subarray(0, Math.floor(whole.length / 3)))).id;
    files.webm = (await upload(server, token, `audio-${ids[1]}-1700000002000.webm`, 'audio/webm', webm)).id;
    files.last = (await upload(server, token, 'voice-1700000003.wav', 'audio/wav', wav(0.6, 660))).id;
    files.song = (await upload(server, token, 'cover-song.mp3', 'audio/mpeg', song)).id;
    const at = (n) => new Date(Date.UTC(2026, 0, 1, 0, n)).toISOString();
    await server.control.seedMessaging({
      messages: [files.song, files.cut, files.webm, files.last].map((id, i) => ({ channel_id: chatId, user_id: ids[1], content: '', file_ids: [id], created_at: at(i + 1) })),
    });
    // Carl's chat: 11 music messages, two pages of the player's queue.
    const carlToken = (await server.control.signIn(carl.email)).token;
    files.tracks = [];
    for (let i = 0; i < 11; i += 1) files.tracks.push((await upload(server, carlToken, `track-${i}.wav`, 'audio/wav', wav(12, 300 + 20 * i))).id);
    await server.control.seedMessaging({
      messages: files.tracks.map((id, i) => ({ channel_id: carlChat, user_id: ids[2], content: '', file_ids: [id], created_at: at(20 + i) })),
    });
    await page.evaluate((id) => window.__tuvimoChat.openDirectChat(id), ids[1]);
    await page.locator('.chat-composer__input').waitFor();
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('ends a cut recording, a WebM without duration and a plain one once each, handing over and never starting again', async () => {
    const first = page.locator(`[data-voice-file="${files.cut}"] .voice-message__play`);
    await first.scrollIntoViewIfNeeded();
    await page.evaluate(() => window.__tuvimoAudio.log.splice(0));
    await first.click();
    await eventually(async () => (await audio()).id === files.last, { timeout: 30000, message: 'the last recording after the first two' });
    await eventually(async () => (await audio()).id === null, { timeout: 20000, message: 'the player cleared after the last' });
    const log = await page.evaluate(() => window.__tuvimoAudio.log);
    const order = log.map((e) => e.id).filter((id, i, all) => id !== all[i - 1]);
    assert.deepEqual(order, [files.cut, files.webm, files.last, null]);
    for (const id of [files.cut, files.webm, files.last]) {
      const times = log.filter((e) => e.id === id && e.playing).map((e) => e.time);
      assert.ok(times.length > 0, `${id} played`);
      assert.ok(times.every((t, i) => i === 0 || t >= times[i - 1] - 0.05), `no restart of ${id}: ${times}`);
    }
  });

  it('shows an MP3 picture as the card cover and the Media Session artwork, at most 512 px', async () => {
    const card = page.locator(`[data-audio-file="${files.song}"]`);
    await card.scrollIntoViewIfNeeded();
    await card.locator('.audio-card__play').click();
    await card.locator('.audio-card__cover[data-has-cover="true"]').waitFor({ timeout: 20000 });
    const seen = await eventually(
      () =>
        page.evaluate(async () => {
          const meta = navigator.mediaSession.metadata;
          const src = meta?.artwork?.[0]?.src;
          if (!src) return null;
          const image = new Image();
          image.src = src;
          await image.decode();
          const cover = document.querySelector('.audio-card__cover[data-has-cover="true"]').style.backgroundImage;
          return { title: meta.title, artist: meta.artist, type: meta.artwork[0].type, src: src.slice(0, 23), width: image.naturalWidth, height: image.naturalHeight, sameAsCard: cover.includes(src) };
        }),
      { timeout: 20000, message: 'the Media Session artwork' },
    );
    assert.deepEqual(seen, { title: 'Cover song', artist: 'The Testers', type: 'image/jpeg', src: 'data:image/jpeg;base64,', width: 512, height: 384, sameAsCard: true });
    await page.evaluate(() => window.__tuvimoAudio.engine.stop());
  });

  it('steps back from the oldest track of the first page into the next page, and stops at the chat\'s first track', async () => {
    await page.evaluate((id) => window.__tuvimoChat.openDirectChat(id), ids[2]);
    const third = page.locator(`[data-audio-file="${files.tracks[2]}"] .audio-card__play`);
    await third.waitFor({ timeout: 30000 });
    await server.control.clearRequests();
    await third.scrollIntoViewIfNeeded();
    await third.click();
    await eventually(async () => (await audio()).id === files.tracks[2], { timeout: 20000, message: 'the third track playing' });
    const bar = page.locator('[data-global-audio-bar]');
    const previous = bar.locator('.tuvimo-player-bar__button').first();
    const next = bar.locator('.audio-surface__play + .tuvimo-player-bar__button');
    // Requests of the queue's pages past the first: they carry the cursor of the page before.
    const laterPages = async () => (await server.control.requests({ path: `/api/channels/${musicChat}/shared-content` })).filter((r) => r.method === 'GET' && /category=audio/.test(r.query ?? '') && /[?&]before=/.test(r.query ?? '')).length;
    // The first page holds the 9 newest: the third track is its oldest, with more behind it.
    await eventually(() => previous.isEnabled(), { message: 'previous enabled' });
    assert.equal(await laterPages(), 0, 'only the first page asked for before stepping back');
    await previous.click();
    await eventually(async () => (await audio()).id === files.tracks[1], { timeout: 20000, message: 'the second track from the next page' });
    assert.equal(await laterPages(), 1, 'the next page asked for once');
    await previous.click();
    await eventually(async () => (await audio()).id === files.tracks[0], { timeout: 20000, message: 'the first track' });
    await eventually(async () => !(await previous.isEnabled()), { message: 'previous disabled at the first track' });
    assert.equal(await laterPages(), 1, 'no page past the end');
    await next.click();
    await eventually(async () => (await audio()).id === files.tracks[1], { timeout: 20000, message: 'next goes forward again' });
    await page.evaluate(() => window.__tuvimoAudio.engine.stop());
  });
});
