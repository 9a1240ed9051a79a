// Voice messages end to end with Chromium's fake microphone playing a sox-made tone: the composer
// records, uploads "audio-<user id>-<ms>.webm" and sends it in a frame without text.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { ANDROID_USER_AGENT, fakeMediaArgs, startClient } from '../lib/browser.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { eventually, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

describe('voice messages', () => {
  let server;
  let client;
  let page;
  let dir;
  let ids;
  const ann = freshUser('ann');
  const bob = freshUser('bob');

  before(async () => {
    dir = await mkdtemp(join(tmpdir(), 'tuvimo-voice-'));
    const wav = join(dir, 'tone.wav');
    const made = spawnSync('sox', ['-n', '-r', '48000', '-c', '1', '-b', '16', wav, 'synth', '30', 'sine', '440', 'vol', '0.5']);
    assert.equal(made.status, 0, `sox: ${made.stderr}`);
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient({ args: fakeMediaArgs(wav) })]);
    ids = (await server.control.seedMessaging({ users: [ann, bob] })).users;
    page = await signedInWithHooks(client, server, ann);
    await page.evaluate((id) => window.__tuvimoChat.openDirectChat(id), ids[1]);
    await page.locator('.message-composer__mic').waitFor();
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
    if (dir) await rm(dir, { recursive: true, force: true });
  });

  it('records two seconds and sends them as an empty-content message with the audio file', async () => {
    const before = await page.evaluate(() => window.__tuvimoChat.state().messages.filter((m) => m.id > 0).length);
    // Send the moment the time reads 0:02, from inside the page, so that load on the machine
    // does not stretch the recording.
    const armed = page.evaluate(
      () =>
        new Promise((resolve) => {
          const check = () => {
            const time = document.querySelector('.voice-recording__time');
            if (time?.textContent !== '0:02') return;
            observer.disconnect();
            document.querySelector('.voice-recording__send').click();
            resolve(true);
          };
          const observer = new MutationObserver(check);
          observer.observe(document.body, { subtree: true, childList: true, characterData: true });
        }),
    );
    await page.locator('.message-composer__mic').click();
    await page.locator('.voice-recording').waitFor();
    await armed;
    const message = await eventually(
      () => page.evaluate((n) => {
        const sent = window.__tuvimoChat.state().messages.filter((m) => m.id > 0);
        return sent.length > n && sent.at(-1);
      }, before),
      { timeout: 30000, message: 'the voice message' },
    );
    assert.equal(message.content, '');
    assert.equal(message.file_ids.length, 1);
    const res = await fetch(`${server.baseUrl}/__test/files/${message.file_ids[0]}`);
    const record = JSON.parse(decodeURIComponent(res.headers.get('x-file-record')));
    assert.match(record.file_name, new RegExp(`^audio-${ids[0]}-\\d{13}\\.webm$`));
    const bytes = Buffer.from(await res.arrayBuffer());
    const seconds = await page.evaluate(async (b64) => {
      const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const context = new OfflineAudioContext(1, 48000, 48000);
      return (await context.decodeAudioData(data.buffer)).duration;
    }, bytes.toString('base64'));
    assert.ok(Math.abs(seconds - 2) <= 0.3, `decoded length ${seconds} s`);
    // The microphone button is back and the row is gone.
    await page.locator('.message-composer__mic').waitFor();
    assert.equal(await page.locator('.voice-recording').count(), 0);
  });

  it('cancel sends nothing and gives the button back', async () => {
    const before = await page.evaluate(() => window.__tuvimoChat.state().messages.length);
    await page.locator('.message-composer__mic').click();
    await page.locator('.voice-recording__cancel').click();
    await page.locator('.message-composer__mic').waitFor();
    assert.equal(await page.evaluate(() => window.__tuvimoChat.state().messages.length), before);
  });
});

describe('video notes in the mobile shell', () => {
  let server;
  let client;
  let page;
  let ids;
  const ann = freshUser('ann');
  const bob = freshUser('bob');

  before(async () => {
    [server, client] = await Promise.all([
      startReferenceServer({ quiet: true }),
      startClient({ viewport: { width: 400, height: 800 }, args: ['--use-fake-device-for-media-stream', '--use-fake-ui-for-media-stream', `--user-agent=${ANDROID_USER_AGENT}`] }),
    ]);
    ids = (await server.control.seedMessaging({ users: [ann, bob] })).users;
    // This Chromium records no picture into MP4 (no H.264 encoder) nor, without a GPU, at the
    // 1200 × 1200 a camera gives when it can: the phone here records WebM from a camera that
    // offers at most 480 × 480.
    await client.context.addInitScript(() => {
      const supported = MediaRecorder.isTypeSupported.bind(MediaRecorder);
      MediaRecorder.isTypeSupported = (type) => !/mp4/i.test(type) && supported(type);
      const media = navigator.mediaDevices;
      if (!media) return;
      const ask = media.getUserMedia.bind(media);
      media.getUserMedia = (constraints) =>
        ask(constraints?.video ? { ...constraints, video: { ...(typeof constraints.video === 'object' ? constraints.video : {}), width: { max: 480 }, height: { max: 480 } } } : constraints);
    });
    page = await signedInWithHooks(client, server, ann, '.chat-list-area, .chat-view');
    // Signed in as a phone's browser, the page then finds the shell's global (with no native
    // objects behind it) before the conversation opens.
    await page.evaluate((id) => {
      window.__TUVIMO__ = {};
      window.__tuvimoChat.openDirectChat(id);
    }, ids[1]);
    await page.locator('.message-composer__mic').waitFor();
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('a tap switches to video notes; a hold records the camera and the release sends a "video_note"', async () => {
    const mic = page.locator('.message-composer__mic');
    await mic.click();
    await page.locator('.message-composer__mic[data-mode="video"]').waitFor();
    const before = await page.evaluate(() => window.__tuvimoChat.state().messages.filter((m) => m.id > 0).length);
    const box = await mic.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.locator('.video-note-overlay video').waitFor();
    await page.waitForFunction(() => /^0:0[1-9]/.test(document.querySelector('.video-note-overlay__status')?.textContent ?? ''));
    await page.mouse.up();
    const message = await eventually(
      () => page.evaluate((n) => {
        const sent = window.__tuvimoChat.state().messages.filter((m) => m.id > 0);
        return sent.length > n && sent.at(-1);
      }, before),
      { timeout: 30000, message: 'the video note' },
    );
    assert.equal(message.message_subtype, 'video_note');
    const res = await fetch(`${server.baseUrl}/__test/files/${message.file_ids[0]}`);
    const record = JSON.parse(decodeURIComponent(res.headers.get('x-file-record')));
    assert.match(record.file_name, new RegExp(`^video-note-${ids[0]}-\\d{13}-dur\\d+\\.(webm|mp4)$`));
    // The recording carries the camera's picture: decoded in the page, a frame of it is not blank.
    const bytes = Buffer.from(await res.arrayBuffer());
    const picture = await page.evaluate(async ({ b64, type }) => {
      const data = Uint8Array.from(atob(b64), (c) => c.charCodeAt(0));
      const video = document.createElement('video');
      video.muted = true;
      video.src = URL.createObjectURL(new Blob([data], { type }));
      const loaded = await new Promise((resolve) => {
        video.onloadeddata = () => resolve(true);
        video.onerror = () => resolve(false);
      });
      if (!loaded) return { error: video.error?.message ?? 'not decoded' };
      // A frame from within the note: its very first ones may come before the camera's picture.
      await video.play().catch(() => {});
      await new Promise((resolve) => {
        const check = () => (video.currentTime >= 0.6 || video.ended ? resolve() : requestAnimationFrame(check));
        check();
      });
      video.pause();
      const canvas = document.createElement('canvas');
      canvas.width = 64;
      canvas.height = 64;
      const g = canvas.getContext('2d', { willReadFrequently: true });
      g.drawImage(video, 0, 0, 64, 64);
      const px = g.getImageData(0, 0, 64, 64).data;
      let min = 255;
      let max = 0;
      for (let i = 0; i < px.length; i += 4) {
        const level = (px[i] + px[i + 1] + px[i + 2]) / 3;
        min = Math.min(min, level);
        max = Math.max(max, level);
      }
      URL.revokeObjectURL(video.src);
      return { width: video.videoWidth, height: video.videoHeight, min, max };
    }, { b64: bytes.toString('base64'), type: record.mime_type });
    assert.ok(picture.width > 0 && picture.height > 0, `the picture decodes: ${JSON.stringify(picture)}`);
    assert.ok(picture.max - picture.min > 40, `the frame shows the camera, not a blank: ${JSON.stringify(picture)}`);
    assert.equal(await page.locator('.video-note-overlay').count(), 0);
  });

  // The rest run on the page clock, paused: holds, the seconds counted and the 60 s cap are the
  // page's own timers, so the machine's load changes none of them.
  const mic = () => page.locator('.message-composer__mic');
  const overlay = () => page.locator('.video-note-overlay');
  const status = () => page.locator('.video-note-overlay__status');
  const sentCount = () => page.evaluate(() => window.__tuvimoChat.state().messages.filter((m) => m.id > 0).length);
  const sentAfter = (n) =>
    eventually(
      () => page.evaluate((n) => {
        const sent = window.__tuvimoChat.state().messages.filter((m) => m.id > 0);
        return sent.length > n && sent.at(-1);
      }, n),
      { timeout: 30000, message: 'the video note' },
    );
  const storedName = async (message) => {
    const res = await fetch(`${server.baseUrl}/__test/files/${message.file_ids[0]}`);
    await res.arrayBuffer();
    return JSON.parse(decodeURIComponent(res.headers.get('x-file-record'))).file_name;
  };
  let clockInstalled = false;
  const pauseClock = async () => {
    if (!clockInstalled) await page.clock.install();
    clockInstalled = true;
    // The page's clock runs on while the call travels: aim ahead of it, further when it was passed
    // (the failed call has paused the clock already, so the next one lands).
    for (let ahead = 50; ; ahead *= 4) {
      const at = await page.evaluate((ms) => Date.now() + ms, ahead);
      try {
        return await page.clock.pauseAt(at);
      } catch (error) {
        if (!/past/.test(error.message) || ahead > 60_000) throw error;
      }
    }
  };
  /** Presses the button in video-note mode and holds it the 180 ms that start a note. */
  const holdToRecord = async () => {
    if ((await mic().getAttribute('data-mode')) !== 'video') await mic().click();
    await page.locator('.message-composer__mic[data-mode="video"]').waitFor();
    const box = await mic().boundingBox();
    const at = { x: box.x + box.width / 2, y: box.y + box.height / 2 };
    await page.mouse.move(at.x, at.y);
    await page.mouse.down();
    await page.clock.runFor(179);
    assert.equal(await overlay().count(), 0, 'nothing starts before 180 ms');
    await page.clock.runFor(1);
    await overlay().locator('video').waitFor();
    return at;
  };

  it('a press shorter than the hold switches to voice and records nothing; sliding 50 px up locks a held note, the release leaves it recording and its send button sends it', async () => {
    await pauseClock();
    if ((await mic().getAttribute('data-mode')) !== 'video') await mic().click();
    const box = await mic().boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.down();
    await page.clock.runFor(170);
    await page.mouse.up();
    await page.locator('.message-composer__mic[data-mode="voice"]').waitFor();
    await page.clock.runFor(1000);
    assert.equal(await overlay().count(), 0);

    const before = await sentCount();
    const at = await holdToRecord();
    assert.equal(await page.locator('.video-note-overlay__hint').textContent(), 'Свайп вверх для фиксации');
    await page.mouse.move(at.x, at.y - 50, { steps: 5 });
    await page.locator('.video-note-overlay__hint', { hasText: 'Запись зафиксирована' }).waitFor();
    await page.mouse.up();
    // Released and locked: two more seconds go on the recording.
    await page.clock.runFor(2000);
    await status().filter({ hasText: /^0:02 · / }).waitFor();
    assert.equal(await overlay().count(), 1);
    assert.equal(await sentCount(), before);
    await page.getByRole('button', { name: 'Отправить видеосообщение' }).click();
    await overlay().waitFor({ state: 'detached' });
    await page.clock.resume();
    const message = await sentAfter(before);
    assert.equal(message.message_subtype, 'video_note');
    assert.match(await storedName(message), new RegExp(`^video-note-${ids[0]}-\\d{13}-dur2\\.webm$`));
  });

  it('an unlocked release after 5 s on the page clock sends a 5-second note', async () => {
    await pauseClock();
    const before = await sentCount();
    await holdToRecord();
    await page.clock.runFor(5000);
    await status().filter({ hasText: /^0:05 · / }).waitFor();
    await page.mouse.up();
    await overlay().waitFor({ state: 'detached' });
    await page.clock.resume();
    const message = await sentAfter(before);
    assert.equal(message.message_subtype, 'video_note');
    assert.match(await storedName(message), new RegExp(`^video-note-${ids[0]}-\\d{13}-dur5\\.webm$`));
  });

  it('60 s on the page clock stop a held note and send it unasked; the late release sends nothing more', async () => {
    await pauseClock();
    const before = await sentCount();
    await holdToRecord();
    await page.clock.runFor(60_000);
    await overlay().waitFor({ state: 'detached' });
    await page.clock.resume();
    const message = await sentAfter(before);
    assert.equal(message.message_subtype, 'video_note');
    assert.match(await storedName(message), new RegExp(`^video-note-${ids[0]}-\\d{13}-dur60\\.webm$`));
    // The release finds no recording: no second upload starts and nothing joins the messages.
    const all = () => page.evaluate(() => ({ uploading: window.__tuvimoChat.state().uploading, messages: window.__tuvimoChat.state().messages.length }));
    await eventually(async () => (await all()).uploading === false, { message: 'the note sent' });
    const queued = await all();
    await page.mouse.up();
    assert.deepEqual(await all(), queued);
    assert.equal(await overlay().count(), 0);
    await mic().waitFor();
  });

  it('the attach button counts the attached files', async () => {
    assert.equal(await page.locator('.message-composer__badge').count(), 0);
    await page.evaluate(() => {
      const dt = new DataTransfer();
      dt.items.add(new File(['a'], 'a.txt', { type: 'text/plain' }));
      dt.items.add(new File(['b'], 'b.txt', { type: 'text/plain' }));
      const el = document.querySelector('.message-composer__file-input');
      el.files = dt.files;
      el.dispatchEvent(new Event('change', { bubbles: true }));
    });
    await page.locator('.message-composer__badge', { hasText: '2' }).waitFor();
  });
});
