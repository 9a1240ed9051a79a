// How media load, in Chromium against the reference server: with autoplay off a large video in
// view is read only in part and shows a poster; a video whose connection drops twice recovers and
// an undecodable one is loaded once; one that fails to play once its bytes are in the media cache
// offers that copy and hands it over without reading it again; images of a chat come back
// offline from the page's image database; many asks for one own-host avatar make one request,
// through the profile-image proxy; the video viewer zooms by the wheel, keeps Tab's focus inside
// and downloads (its failure text, then saved, remembered on reopening); a GIF link opens the
// image viewer as a looping muted video.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { readFile } from 'node:fs/promises';
import { startClient } from '../lib/browser.mjs';
import { png, recordWebm, upload } from '../lib/media-fixtures.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { eventually, freshUser, signedInWithHooks, waitSignedIn } from './sign-in-steps.mjs';

/** The recording with an EBML Void element of `bytes` after it: a long file whose first frames play. */
function padded(webm, bytes) {
  const head = Buffer.alloc(9);
  head[0] = 0xec;
  head[1] = 0x01;
  head.writeUIntBE(bytes, 3, 6);
  return Buffer.concat([webm, head, Buffer.alloc(bytes)]);
}

/** The recording with its first key frame claiming a first partition longer than the frame: it parses but cannot decode. */
function undecodable(webm) {
  const out = Buffer.from(webm);
  const cluster = out.indexOf(Buffer.from([0x1f, 0x43, 0xb6, 0x75]));
  // A SimpleBlock (0xA3) or a Block (0xA1) inside a BlockGroup, as MediaRecorder writes them.
  for (let i = cluster + 4; i > 0 && i < out.length - 16; i += 1) {
    if (out[i] !== 0xa3 && out[i] !== 0xa1) continue;
    const width = Math.clz32(out[i + 1]) - 23;
    if (width < 1 || width > 8 || out[i + 1 + width] !== 0x81) continue;
    const frame = i + 1 + width + 4;
    if (out[frame + 3] === 0x9d && out[frame + 4] === 0x01 && out[frame + 5] === 0x2a) {
      const tag = (out[frame] & 0x1f) | (0x7ffff << 5);
      out[frame] = tag & 0xff;
      out[frame + 1] = (tag >> 8) & 0xff;
      out[frame + 2] = (tag >> 16) & 0xff;
      return out;
    }
  }
  throw new Error(`no key frame found in ${webm.length} bytes: ${webm.subarray(cluster, cluster + 24).toString('hex')}`);
}

const GIF_LINK = 'https://media.tenor.com/dancing-cat.webm';

describe('media loading', () => {
  let server;
  let client;
  let page;
  let cdp;
  let ids;
  let chats;
  const ann = freshUser('ann');
  const bob = freshUser('bob');
  const carl = freshUser('carl');
  const files = {};
  const received = new Map();

  const proxyPath = (id) => `/api/files/${id}/proxy`;
  const loadsOf = (id) => page.evaluate((path) => window.__videoLoads.filter((src) => new URL(src).pathname === path).length, proxyPath(id));

  before(async () => {
    [server, client] = await Promise.all([startReferenceServer({ quiet: true }), startClient()]);
    ids = (await server.control.seedMessaging({ users: [ann, bob, carl] })).users;
    chats = (await server.control.seedMessaging({ chats: [{ user_ids: [ids[0], ids[1]] }, { user_ids: [ids[0], ids[2]] }] })).chats;
    const bobSession = await server.control.signIn(bob.email);
    page = await signedInWithHooks(client, server, ann);
    const recording = await recordWebm(page, { kind: 'video', ms: 1500, bitsPerSecond: 2_000_000 });
    const storage = await (await fetch(`${server.baseUrl}/__test/storage`)).json();
    const picture = await upload(server, bobSession.token, 'me.png', 'image/png', png(64, 64, [20, 120, 200]));
    files.avatar = `${storage.base}/avatar/${picture.id}/${picture.s3_url.split('/').pop()}.png`;
    const put = await fetch(`${server.baseUrl}/api/profile`, { method: 'PUT', headers: { Authorization: `Bearer ${bobSession.token}`, 'Content-Type': 'application/json' }, body: JSON.stringify({ avatar_url: files.avatar }) });
    assert.equal(put.status, 200, await put.text());
    files.large = await upload(server, bobSession.token, 'large.webm', 'video/webm', padded(recording, 16 * 1024 * 1024));
    files.flaky = await upload(server, bobSession.token, 'flaky.webm', 'video/webm', recording);
    files.broken = await upload(server, bobSession.token, 'broken.webm', 'video/webm', undecodable(recording));
    files.keptBytes = undecodable(recording);
    files.kept = await upload(server, bobSession.token, 'kept.webm', 'video/webm', files.keptBytes);
    files.images = [];
    for (const colour of [[250, 0, 0], [0, 250, 0], [0, 0, 250]]) files.images.push((await upload(server, bobSession.token, `c${colour.join('-')}.png`, 'image/png', png(40, 30, colour))).id);
    const at = (n) => new Date(Date.UTC(2026, 0, 1, 0, n)).toISOString();
    await server.control.seedMessaging({
      messages: [
        { channel_id: chats[0], user_id: ids[1], content: 'album', file_ids: files.images, created_at: at(1) },
        { channel_id: chats[0], user_id: ids[1], content: '', file_ids: [files.flaky.id], created_at: at(2) },
        { channel_id: chats[0], user_id: ids[1], content: '', file_ids: [files.broken.id], created_at: at(3) },
        { channel_id: chats[0], user_id: ids[1], content: '', file_ids: [files.large.id], created_at: at(4) },
        { channel_id: chats[0], user_id: ids[1], content: GIF_LINK, created_at: at(5) },
        { channel_id: chats[0], user_id: ids[1], content: '', file_ids: [files.kept.id], created_at: at(6) },
        // Bob's avatar beside many of his messages.
        ...Array.from({ length: 20 }, (_, i) => ({ channel_id: chats[0], user_id: ids[i % 2 === 0 ? 1 : 0], content: `line ${i}`, created_at: at(10 + i) })),
      ],
    });
    // The GIF site answers with the recording.
    await page.context().route(`${new URL(GIF_LINK).origin}/**`, (route) => route.fulfill({ status: 200, contentType: 'video/webm', body: recording }));
    // The page's own network log of the file proxy.
    cdp = await page.context().newCDPSession(page);
    await cdp.send('Network.enable');
    const urls = new Map();
    cdp.on('Network.requestWillBeSent', (e) => urls.set(e.requestId, e.request.url));
    cdp.on('Network.dataReceived', (e) => {
      const url = urls.get(e.requestId);
      if (!url) return;
      const path = new URL(url).pathname;
      received.set(path, (received.get(path) ?? 0) + e.dataLength);
    });
    await page.evaluate(() => {
      window.__videoLoads = [];
      document.addEventListener('loadstart', (e) => e.target instanceof HTMLVideoElement && e.target.src && window.__videoLoads.push(e.target.src), true);
      // The reference server's storage origin stands in for the service's own picture host.
      localStorage.setItem('tuvimo.pictureHosts', JSON.stringify(['127.0.0.1']));
    });
    await server.control.breakRoute({ path: proxyPath(files.flaky.id), method: 'GET', drop: true, times: 2 });
    await server.control.clearRequests();
    await page.evaluate((id) => window.__tuvimoChat.openChannel(id), chats[0]);
    await page.locator('.chat-composer__input').waitFor();
  });

  after(async () => {
    await Promise.all([client?.close(), server?.stop()]);
  });

  it('reads only the start of a large video in view and shows its poster', async () => {
    const box = page.locator(`.inline-video[data-video-file="${files.large.id}"]`);
    await box.scrollIntoViewIfNeeded();
    const poster = box.locator('.inline-video__poster');
    await poster.waitFor({ timeout: 30000 });
    assert.match(await poster.getAttribute('src'), /^data:image\/jpeg;base64,/);
    const read = received.get(proxyPath(files.large.id)) ?? 0;
    assert.ok(read > 0 && read < files.large.file_size / 4, `read ${read} of ${files.large.file_size} bytes`);
    assert.equal(await box.evaluate((el) => el.dataset.state), 'paused');
  });

  it('recovers a video whose connection dropped twice, and loads an undecodable one once, offering its download', async () => {
    const flaky = page.locator(`.inline-video[data-video-file="${files.flaky.id}"]`);
    await flaky.scrollIntoViewIfNeeded();
    await flaky.locator('.inline-video__poster').waitFor({ timeout: 30000 });
    const log = await server.control.requests({ path: proxyPath(files.flaky.id) });
    assert.deepEqual(log.slice(0, 2).map((e) => e.broken), ['drop', 'drop']);
    assert.ok(log.slice(2).some((e) => e.status === 200 || e.status === 206), JSON.stringify(log));
    assert.ok((await loadsOf(files.flaky.id)) <= 1 + 2, 'at most two reloads');

    const broken = page.locator(`.inline-video--error[data-video-file="${files.broken.id}"]`);
    await page.locator(`[data-video-file="${files.broken.id}"]`).scrollIntoViewIfNeeded();
    await broken.waitFor({ timeout: 30000 });
    assert.equal(await broken.locator('.inline-video__name').textContent(), 'broken.webm');
    // Nothing of it is cached: the error state offers the plain download.
    const download = broken.locator('.inline-video__download');
    assert.deepEqual([await download.textContent(), await download.getAttribute('title')], ['Скачать', 'Скачать файл']);
    assert.equal(await loadsOf(files.broken.id), 1);
  });

  it('offers the cached copy of a video that fails to play, and hands that copy over without asking the server for it', async () => {
    const failed = page.locator(`.inline-video--error[data-video-file="${files.kept.id}"]`);
    await page.locator(`[data-video-file="${files.kept.id}"]`).scrollIntoViewIfNeeded();
    await failed.waitFor({ timeout: 30000 });
    // Nothing of it is cached yet: the plain download, whose bytes the page keeps in its media cache.
    const button = failed.locator('.inline-video__download');
    assert.deepEqual([await button.textContent(), await button.getAttribute('title')], ['Скачать', 'Скачать файл']);
    const [fetched] = await Promise.all([page.waitForEvent('download'), button.click()]);
    assert.equal(fetched.suggestedFilename(), 'kept.webm');
    const cached = () => page.evaluate(([id, name]) => window.mediaCache.has(id, name), [files.kept.id, 'kept.webm']);
    await eventually(cached, { message: 'the downloaded video kept in the media cache' });

    // Tried again, it fails the same way, and now offers the cached copy, handed over from the page.
    await failed.getByRole('button', { name: 'Повторить' }).click();
    const fromCache = page.locator(`.inline-video--error[data-video-file="${files.kept.id}"] .inline-video__download[title="Скачать из кэша"]`);
    await fromCache.waitFor({ timeout: 30000 });
    assert.equal(await fromCache.textContent(), 'Скачать из кэша');
    // The page's own reads of the file carry its sign-in; the video element's carry a ticket.
    const pageReads = async () => (await server.control.requests({ path: proxyPath(files.kept.id) })).filter((e) => e.auth === 'valid').length;
    const readsBefore = await pageReads();
    const [copy] = await Promise.all([page.waitForEvent('download'), fromCache.click()]);
    assert.equal(copy.suggestedFilename(), 'kept.webm');
    assert.ok((await readFile(await copy.path())).equals(files.keptBytes), "the copy holds the file's bytes");
    assert.equal(await pageReads(), readsBefore, 'the copy came from the cache, not from the server');
  });

  it('zooms the video viewer by the wheel, and its reset button brings it back', async () => {
    const flaky = page.locator(`.inline-video[data-video-file="${files.flaky.id}"]`);
    await flaky.scrollIntoViewIfNeeded();
    await flaky.locator('.inline-video__fullscreen').click();
    const video = page.locator('.video-viewer__video');
    await video.waitFor({ timeout: 20000 });
    // Aimed at once it has flown in from the inline video.
    await page.locator('.video-viewer[data-phase="open"]').waitFor({ timeout: 30000 });
    const box = await video.boundingBox();
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    await page.mouse.wheel(0, -100);
    const reset = page.locator('.video-viewer__zoom-reset');
    await reset.waitFor();
    // One 100 px turn: e^0.2.
    assert.equal(await reset.textContent(), '↺ 122%');
    await reset.click();
    await reset.waitFor({ state: 'detached' });
    assert.equal(await video.getAttribute('data-scale'), '1');
    await page.keyboard.press('Escape');
    await page.locator('.video-viewer').waitFor({ state: 'detached' });
  });

  it('keeps Tab inside the video viewer both ways, and gives the focus back on closing; its footer pauses, mutes and sets the volume', async () => {
    const opener = page.locator(`.inline-video[data-video-file="${files.flaky.id}"] .inline-video__fullscreen`);
    await opener.scrollIntoViewIfNeeded();
    await opener.focus();
    await opener.press('Enter');
    await page.locator('.video-viewer[data-phase="open"]').waitFor({ timeout: 30000 });
    const inside = () => page.evaluate(() => {
      const el = document.activeElement;
      return { inside: !!el?.closest('.video-viewer'), what: el?.getAttribute('aria-label') || el?.textContent || el?.tagName };
    });
    assert.ok((await inside()).inside, 'the focus moved into the viewer');
    const stops = await page.locator('.video-viewer :is(button, select, input):not([disabled])').count();
    for (const key of ['Tab', 'Shift+Tab']) {
      const seen = new Set();
      // Twice round the viewer's controls: every stop is one of them, and the round passes from
      // the header's close button to the footer's last one and on.
      for (let i = 0; i < stops * 2 + 1; i += 1) {
        await page.keyboard.press(key);
        const at = await inside();
        assert.ok(at.inside, `${key} ${i + 1} left the viewer for ${at.what}`);
        seen.add(at.what);
      }
      assert.ok(seen.has('Закрыть') && seen.has('Следующее видео') && seen.has('Скорость'), `${key} went round: ${[...seen].join(', ')}`);
    }

    const video = page.locator('.video-viewer__video');
    const sound = () => video.evaluate((el) => ({ muted: el.muted, volume: Math.round(el.volume * 100) / 100 }));
    const mute = page.locator('.video-viewer__mute');
    await mute.click();
    await eventually(async () => (await sound()).muted && (await mute.getAttribute('aria-pressed')) === 'true', { message: 'muted' });
    await mute.click();
    await eventually(async () => !(await sound()).muted, { message: 'unmuted' });
    // The slider takes the arrow keys itself (the viewer's own arrows step between videos).
    await page.locator('.video-viewer__volume').focus();
    await page.keyboard.press('ArrowLeft');
    await eventually(async () => (await sound()).volume === 0.95, { message: 'the volume one step down' });
    // Looped here, so the short clip is still playing when the pause lands.
    await video.evaluate((el) => ((el.loop = true), el.play()));
    const play = page.locator('.video-viewer__play');
    await eventually(async () => (await play.getAttribute('aria-label')) === 'Пауза', { timeout: 20000, message: 'the video plays' });
    await play.click();
    await eventually(() => video.evaluate((el) => el.paused), { message: 'paused by the footer' });
    assert.equal(await play.getAttribute('aria-label'), 'Воспроизвести');
    assert.match(await page.locator('.video-viewer__time').textContent(), /^\d+:\d\d \/ \d+:\d\d$/);
    await page.keyboard.press('Escape');
    await page.locator('.video-viewer').waitFor({ state: 'detached' });
    assert.equal(await opener.evaluate((el) => el === document.activeElement), true, 'the focus went back to the button that opened it');
  });

  it('shows the failure text when the viewer cannot download its video, then saves it and remembers it across openings', async () => {
    // The viewer's download reads the file with fetch; the video element's own reads pass.
    let refuse = true;
    const proxied = `**${proxyPath(files.flaky.id)}*`;
    await page.route(proxied, (route) => (refuse && route.request().resourceType() === 'fetch' ? route.fulfill({ status: 500, body: 'down' }) : route.fallback()));
    const open = async () => {
      await page.locator(`.inline-video[data-video-file="${files.flaky.id}"] .inline-video__fullscreen`).click();
      await page.locator('.video-viewer[data-phase="open"]').waitFor({ timeout: 30000 });
      return page.locator('.video-viewer__download');
    };
    try {
      const button = await open();
      assert.equal(await button.textContent(), 'Скачать');
      await button.click();
      const failed = page.locator('.video-viewer__download-failed');
      await failed.waitFor();
      assert.equal(await failed.textContent(), 'Не удалось скачать файл. Попробуйте ещё раз.');
      assert.equal(await button.getAttribute('data-mode'), 'download');
      refuse = false;
      const [saved] = await Promise.all([page.waitForEvent('download'), button.click()]);
      assert.equal(saved.suggestedFilename(), 'flaky.webm');
      assert.equal((await readFile(await saved.path())).length, files.flaky.file_size);
      // A browser download cannot be opened again: the button stays "saved" and inert.
      await page.locator('.video-viewer__download[data-mode="saved"]:disabled').waitFor();
      assert.equal(await button.textContent(), 'Скачано');
      assert.equal(await failed.count(), 0);
      await page.keyboard.press('Escape');
      await page.locator('.video-viewer').waitFor({ state: 'detached' });
      const again = await open();
      assert.equal(await again.getAttribute('data-mode'), 'saved');
      assert.equal(await again.textContent(), 'Скачано');
      await page.keyboard.press('Escape');
      await page.locator('.video-viewer').waitFor({ state: 'detached' });
    } finally {
      await page.unroute(proxied);
    }
  });

  it('opens a GIF link in the image viewer as a looping muted video labelled "GIF", with its link and no download', async () => {
    const player = page.locator('.chat-gif-player');
    await player.scrollIntoViewIfNeeded();
    assert.equal(await player.getAttribute('title'), 'Открыть GIF');
    await player.click();
    const video = page.locator('.image-viewer video.image-viewer__video');
    await video.waitFor({ timeout: 20000 });
    assert.deepEqual(await video.evaluate((el) => ({ loop: el.loop, muted: el.muted, src: el.src })), { loop: true, muted: true, src: GIF_LINK });
    await eventually(() => video.evaluate((el) => !el.paused && el.currentTime > 0), { timeout: 20000, message: 'the GIF plays' });
    assert.equal(await page.locator('.image-viewer__gif').textContent(), 'GIF');
    const name = page.locator('.image-viewer__name');
    assert.deepEqual([await name.textContent(), await name.getAttribute('href')], ['GIF', GIF_LINK]);
    assert.equal(await page.locator('.image-viewer__download').count(), 0);
    // No flight from the thumbnail: the viewer is open at once.
    assert.equal(await page.locator('.image-viewer').getAttribute('data-phase'), 'open');
    await page.keyboard.press('Escape');
    await page.locator('.image-viewer').waitFor({ state: 'detached' });
  });

  it('asks once for an own-host avatar shown beside many messages, through the profile-image proxy', async () => {
    await page.locator('.chat-composer__input').waitFor();
    const pictures = page.locator('.message-list .status-avatar__picture[src^="blob:"]');
    await eventually(async () => (await pictures.count()) >= 5, { timeout: 20000, message: 'avatars shown from the image cache' });
    const proxied = (await server.control.requests({ path: '/api/media/profile-image' })).filter((e) => e.method === 'GET' && e.query?.includes(encodeURIComponent(files.avatar)));
    assert.equal(proxied.length, 1, JSON.stringify(proxied));
    assert.equal((await server.control.requests({ path: '/__storage/avatar/*' })).length, 0);
  });

  it('shows a reopened chat its images offline from the image database', async () => {
    const cells = page.locator(`.message-image-grid[data-image-count="3"] img`);
    await cells.first().scrollIntoViewIfNeeded();
    await eventually(() => cells.evaluateAll((imgs) => imgs.length === 3 && imgs.every((i) => i.src.startsWith('blob:') && i.complete && i.naturalWidth === 40)), { timeout: 20000, message: 'album shown from the cache' });
    const stored = () =>
      page.evaluate(
        () =>
          new Promise((resolve) => {
            const open = indexedDB.open('TuvimoImageCache');
            open.onsuccess = () => {
              const count = open.result.transaction('images').objectStore('images').count();
              count.onsuccess = () => resolve(count.result);
              count.onerror = () => resolve(-1);
            };
            open.onerror = () => resolve(-1);
          }),
      );
    await eventually(async () => (await stored()) >= 3, { message: 'the album stored' });
    // After a reload the page's memory is empty: offline, the pictures can only come from the database.
    await page.reload();
    await waitSignedIn(page);
    await page.evaluate((id) => window.__tuvimoChat.openChannel(id), chats[1]);
    await page.context().setOffline(true);
    try {
      await page.evaluate((id) => window.__tuvimoChat.openChannel(id), chats[0]);
      const offline = page.locator(`.message-image-grid[data-image-count="3"] img`);
      await eventually(() => offline.evaluateAll((imgs) => imgs.length === 3 && imgs.every((i) => i.src.startsWith('blob:') && i.complete && i.naturalWidth === 40)), { timeout: 20000, message: 'album shown offline' });
    } finally {
      await page.context().setOffline(false);
    }
  });
});
