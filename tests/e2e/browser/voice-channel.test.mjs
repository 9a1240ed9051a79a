// The voice channel view end to end: two members join a guild's voice channel from the channel
// list and see each other's tiles; the owner server-mutes the other from the tile's user menu:
// the member gets the notice and a locked microphone, the owner's tile shows the lock, and
// lifting it gives the microphone back. The other's canvas share waits behind the watch prompt until
// the owner watches it; the owner moves the member to another channel and disconnects him there; a
// full channel refuses the join. In a narrow window the voice sheet is the screen, the composer under
// it hidden until the sheet is put away. The voice-socket frames each step sends are read from the
// server's log.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import util from 'node:util';
import { spawnSync } from 'node:child_process';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fakeMediaArgs as mediaArgs, startClient } from '../lib/browser.mjs';
import { startMediaStandIn, mediaNodeServerOptions } from '../lib/media-stand-in.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, eventually, freshUser, signedInWithHooks } from './sign-in-steps.mjs';

describe('voice channel view', () => {
  let tones;
  let server;
  let node;
  const clients = {};
  const pages = {};
  const who = { ann: freshUser('ann'), bob: freshUser('bob') };
  const ids = {};
  let voice;
  let second;
  let tiny;
  let text;

  const tiles = (name) => pages[name].locator('.voice-channel .call-tile');
  const tileOf = (name, other) => pages[name].locator(`.voice-channel .call-tile[data-user-id="${ids[other]}"]`);
  const micButton = (name) => pages[name].locator('.voice-channel .call-controls__btn.is-mic').last();
  const toasts = (name) => pages[name].locator('.app-toast__title').allTextContents();
  const toastMessages = (name) => pages[name].locator('.app-toast').allTextContents();
  const row = (name, channelId) => pages[name].locator(`.channel-list__row[data-channel-id="${channelId}"]`);
  const viewTitle = (name) => pages[name].locator('.voice-channel .call-panel__title').textContent();
  const callState = (name) => pages[name].evaluate(() => window.__tuvimoCalls.state());
  /** The voice-socket frames the server logged from a user, in order (a preview's image as its length). */
  const voiceFrames = (name) =>
    server.logs().split('\n').flatMap((line) => {
      const m = /^\[Voice\] user (\d+) (\{.*\})$/.exec(line);
      return m && Number(m[1]) === ids[name] ? [JSON.parse(m[2])] : [];
    });
  /** Waits for a frame equal to `frame` (with `type` first) among the user's frames from index `from`. */
  const sentFrame = (name, frame, from = 0) =>
    eventually(() => voiceFrames(name).slice(from).some((f) => Object.keys(f)[0] === 'type' && util.isDeepStrictEqual(f, frame)), {
      message: `${name} sent ${JSON.stringify(frame)}`,
    }).catch((e) => {
      throw new Error(`${e.message}; sent ${JSON.stringify(voiceFrames(name).slice(from))}`);
    });
  const presence = (channelId, fields = {}) => ({ type: 'voice-join', channel_id: channelId, camera_on: false, streaming: false, muted: false, deafened: false, ...fields });

  /** Closes a user menu left open (its outside press is used up closing it). */
  async function closeMenu(name) {
    const menu = pages[name].locator('.user-menu__content');
    if ((await menu.count()) === 0) return;
    await pages[name].keyboard.press('Escape');
    if ((await menu.count()) > 0) await pages[name].locator('.voice-channel .call-panel__title').click();
    await menu.waitFor({ state: 'detached' });
  }

  before(async () => {
    tones = await mkdtemp(join(tmpdir(), 'tuvimo-voice-view-'));
    const r = spawnSync('sox', ['-n', '-r', '48000', '-c', '1', '-b', '16', join(tones, 'tone.wav'), 'synth', '30', 'sine', '440', 'vol', '0.5']);
    assert.equal(r.status, 0, `sox: ${r.stderr}`);
    node = await startMediaStandIn();
    [server, clients.ann, clients.bob] = await Promise.all([
      startReferenceServer(mediaNodeServerOptions({ a: node })),
      startClient({ args: mediaArgs(join(tones, 'tone.wav')) }),
      startClient({ args: mediaArgs(join(tones, 'tone.wav')) }),
    ]);
    [ids.ann, ids.bob] = (await server.control.seedMessaging({ users: [who.ann, who.bob] })).users;
    const annToken = (await server.control.signIn(who.ann.email)).token;
    const bobToken = (await server.control.signIn(who.bob.email)).token;
    // The guild exists before sign-in: the rail opens it at once.
    const { guild } = await apiCall(server, 'POST', '/api/guilds', { token: annToken, body: { name: 'Voice view', slug: `voice_view_${process.pid}` } });
    await apiCall(server, 'POST', `/api/guilds/${guild.id}/join`, { token: bobToken });
    const listed = (await apiCall(server, 'GET', `/api/guilds/${guild.id}/channels`, { token: annToken })).channels;
    voice = listed.find((c) => c.type === 'voice');
    text = listed.find((c) => c.type === 'text');
    const voiceChannel = async (name) => {
      const made = await apiCall(server, 'POST', '/api/channels', { token: annToken, body: { guild_id: guild.id, type: 'voice', name } });
      return made.channel ?? made;
    };
    second = await voiceChannel('Second room');
    tiny = await voiceChannel('Tiny room');
    await apiCall(server, 'PATCH', `/api/channels/${tiny.id}`, { token: annToken, body: { user_limit: 1 } });
    [pages.ann, pages.bob] = await Promise.all(['ann', 'bob'].map((n) => signedInWithHooks(clients[n], server, who[n])));
  });

  after(async () => {
    await Promise.all([...Object.values(clients).map((c) => c?.close()), server?.stop(), node?.stop()]);
    if (tones) await rm(tones, { recursive: true, force: true });
  });

  it('both join from the channel list and see two tiles each', async () => {
    for (const name of ['ann', 'bob']) {
      const row = pages[name].locator(`.channel-list__row[data-channel-id="${voice.id}"]`);
      await row.waitFor({ timeout: 20000 });
      await row.click();
      await pages[name].locator('.voice-channel').waitFor({ timeout: 15000 });
    }
    for (const name of ['ann', 'bob']) {
      await eventually(async () => (await tiles(name).count()) === 2, { timeout: 25000, message: `${name} shows two tiles` }).catch(async (e) => {
        throw new Error(`${e.message}: ${await pages[name].evaluate(() => document.querySelector('.voice-channel')?.outerHTML.slice(0, 2000) ?? 'no view')}`);
      });
      await tileOf(name, name === 'ann' ? 'bob' : 'ann').waitFor();
    }
    assert.match(await pages.ann.locator('.voice-channel .call-panel__title').textContent(), new RegExp(voice.name));
    for (const name of ['ann', 'bob']) await sentFrame(name, presence(voice.id));

    // Bob's own microphone button: its frame, and the state ann reads.
    const from = voiceFrames('bob').length;
    const bobMutedToAnn = () => pages.ann.evaluate((id) => window.__tuvimoCalls.state().users.find((u) => u.id === id)?.muted, ids.bob);
    await micButton('bob').click();
    await sentFrame('bob', { type: 'voice-mute', channel_id: voice.id, muted: true, deafened: false }, from);
    await eventually(async () => (await bobMutedToAnn()) === true, { message: 'bob reads muted to ann' });
    await micButton('bob').click();
    await sentFrame('bob', { type: 'voice-mute', channel_id: voice.id, muted: false, deafened: false }, from);
    await eventually(async () => (await bobMutedToAnn()) === false, { message: 'bob reads unmuted to ann' });
  });

  it("the owner's server mute from the tile's menu: the notice, the locked microphone, the lock on the tile; lifting it", async () => {
    await eventually(() => micButton('bob').isEnabled(), { message: "bob's microphone is free" });
    await tileOf('ann', 'bob').click({ button: 'right' });
    const mute = pages.ann.locator('[data-menu-id="voice-mute"]');
    await eventually(() => mute.isEnabled(), { timeout: 15000, message: 'the mute button is enabled' });
    assert.equal(await mute.getAttribute('aria-label'), 'Выключить микрофон');
    await mute.click();

    await eventually(async () => (await toasts('bob')).includes('Модератор выключил вам микрофон'), { timeout: 15000, message: "bob's notice" });
    await eventually(async () => (await micButton('bob').isDisabled()) && (await micButton('bob').getAttribute('aria-label')) === 'Микрофон выключен модератором', {
      message: "bob's microphone is locked",
    });
    assert.equal(await micButton('bob').getAttribute('aria-pressed'), 'true');
    await tileOf('ann', 'bob').locator('.call-tile__lock[data-lock="muted"]').waitFor({ timeout: 15000 });
    await eventually(async () => (await pages.ann.evaluate((id) => window.__tuvimoCalls.state().users.find((u) => u.id === id)?.muted, ids.bob)) === true, {
      message: 'bob reads muted to ann',
    });

    // The menu stayed open: the same button now lifts the lock.
    await eventually(async () => (await mute.getAttribute('aria-label')) === 'Включить микрофон', { message: 'the button offers to lift' });
    await mute.click();
    await eventually(async () => (await toasts('bob')).includes('Модератор вернул вам микрофон'), { timeout: 15000, message: "bob's second notice" });
    await eventually(() => micButton('bob').isEnabled(), { message: "bob's microphone is free again" });
    await eventually(async () => (await micButton('bob').getAttribute('aria-pressed')) === 'false', { message: "bob's microphone is open again" });
    await eventually(async () => (await tileOf('ann', 'bob').locator('.call-tile__lock').count()) === 0, { message: 'the lock left the tile' });
  });

  it("the other's canvas share waits behind the watch prompt until the owner watches it, then its frames play", async () => {
    await closeMenu('ann');
    const from = voiceFrames('bob').length;
    await pages.bob.evaluate(() => window.__tuvimoCalls.useTestPicker({ maxBitrate: 1_500_000, maxFramerate: 15, priority: 'medium' }));
    await pages.bob.locator('.voice-channel .call-controls__btn.is-screen').last().click();
    const prompt = tileOf('ann', 'bob').locator('.call-watch');
    await prompt.waitFor({ timeout: 20000 });
    assert.equal(await prompt.locator('.call-watch__button').textContent(), 'Смотреть трансляцию');
    // Not watched: nothing of the share reaches ann.
    assert.equal(await pages.ann.evaluate((id) => window.__tuvimoCalls.frames(id, 10, 'screen'), ids.bob), null);

    await prompt.locator('.call-watch__button').click();
    const video = tileOf('ann', 'bob').locator('video');
    await eventually(async () => (await prompt.count()) === 0 && (await video.count()) > 0, { timeout: 20000, message: 'the prompt gives way to the video' }).catch(async (e) => {
      const seen = await pages.ann.evaluate((id) => [window.__tuvimoCalls.events().slice(-10), document.querySelector(`.voice-channel .call-tile[data-user-id="${id}"] .call-watch__button`)?.outerHTML], ids.bob);
      throw new Error(`${e.message}: ${JSON.stringify(seen)}`);
    });
    // Frames presented by the tile's own element: five of them, counted from the first look (a
    // starved machine presents them slowly, but they come).
    const presented = () =>
      video.first().evaluate((el) => {
        if (el.__presented === undefined) {
          el.__presented = 0;
          const tick = () => {
            el.__presented += 1;
            el.requestVideoFrameCallback(tick);
          };
          el.requestVideoFrameCallback(tick);
        }
        return el.__presented;
      });
    await eventually(async () => (await presented()) >= 5, { timeout: 30000, message: "the share's frames play on ann's tile" }).catch(async (e) => {
      const state = await video.first().evaluate((el) => ({
        presented: el.__presented,
        readyState: el.readyState,
        paused: el.paused,
        size: [el.videoWidth, el.videoHeight],
        box: [el.clientWidth, el.clientHeight],
        tracks: el.srcObject?.getTracks().map((t) => `${t.kind} ${t.readyState} muted=${t.muted}`),
        quality: el.getVideoPlaybackQuality?.().totalVideoFrames,
      }));
      throw new Error(`${e.message}: ${JSON.stringify(state)}`);
    });
    await sentFrame('bob', { type: 'voice-media-state', channel_id: voice.id, camera_on: false, streaming: true }, from);
    // The preview's picture is logged by its length only.
    const preview = await eventually(() => voiceFrames('bob').slice(from).find((f) => f.type === 'voice-stream-preview'), {
      message: 'bob sent his share preview',
    });
    assert.deepEqual(Object.keys(preview), ['type', 'channel_id', 'user_id', 'image']);
    assert.deepEqual([preview.channel_id, preview.user_id], [voice.id, ids.bob]);
    assert.match(preview.image, /^<\d+ characters>$/);
    await pages.bob.locator('.voice-channel .call-controls__btn.is-screen').last().click();
    await eventually(async () => (await pages.bob.evaluate(() => window.__tuvimoCalls.shareSender())) === null, { message: "bob's share ended" });
    await sentFrame('bob', { type: 'voice-media-state', channel_id: voice.id, camera_on: false, streaming: false }, from);
  });

  it("the owner moves the member: his notice names the channel and his view follows; a disconnect there ends his session", async () => {
    const from = voiceFrames('bob').length;
    await tileOf('ann', 'bob').click({ button: 'right' });
    const move = pages.ann.locator('[data-menu-id="voice-move"]');
    await eventually(() => move.isEnabled(), { timeout: 15000, message: 'the move button is enabled' });
    await move.click();
    await pages.ann.locator(`[data-menu-id="move-${second.id}"]`).click();

    await eventually(async () => (await toastMessages('bob')).some((t) => t.includes('Вас переместили в канал') && t.includes(second.name)), {
      timeout: 15000,
      message: "bob's notice names the channel",
    });
    await eventually(async () => (await callState('bob')).channelId === second.id, { timeout: 20000, message: 'bob is connected to the second channel' });
    await eventually(async () => new RegExp(second.name).test(await viewTitle('bob')), { message: "bob's view follows" });
    await eventually(async () => (await tiles('ann').count()) === 1, { timeout: 20000, message: "bob's tile left ann's channel" });
    await sentFrame('bob', { type: 'voice-leave', channel_id: voice.id }, from);
    await sentFrame('bob', presence(second.id), from);

    // The owner follows him there and disconnects him from his tile.
    await row('ann', second.id).click();
    await eventually(async () => (await callState('ann')).channelId === second.id, { timeout: 20000, message: 'ann in the second channel' });
    await tileOf('ann', 'bob').waitFor({ timeout: 25000 });
    await closeMenu('ann');
    await tileOf('ann', 'bob').click({ button: 'right' });
    const disconnect = pages.ann.locator('[data-menu-id="voice-disconnect"]');
    await eventually(() => disconnect.isEnabled(), { timeout: 15000, message: 'the disconnect button is enabled' });
    await disconnect.click();
    await eventually(async () => (await toasts('bob')).includes('Модератор отключил вас от голосового канала'), { timeout: 15000, message: "bob's notice" });
    await eventually(async () => (await callState('bob')).active === null, { timeout: 15000, message: "bob's session ended" });
    await sentFrame('bob', { type: 'voice-leave', channel_id: second.id }, from);
    await closeMenu('ann');
  });

  it('a full channel refuses the join with its notice', async () => {
    await row('ann', tiny.id).click();
    await eventually(async () => (await callState('ann')).channelId === tiny.id, { timeout: 20000, message: 'ann in the small channel' });
    // Bob's list must know the channel is taken before he tries.
    const listed = pages.bob.locator(`.channel-list__row-wrap:has(.channel-list__row[data-channel-id="${tiny.id}"]) .channel-list__participants li`);
    await eventually(async () => (await listed.count()) === 1, { timeout: 20000, message: "bob's list shows ann in the small channel" });
    await row('bob', tiny.id).click();
    await eventually(async () => (await toastMessages('bob')).some((t) => t.includes('Канал заполнен (достигнут лимит участников). Подключиться нельзя.')), {
      message: 'the full-channel notice',
    });
    assert.equal((await callState('bob')).active, null);
  });

  it('beside the voice dock in a 1200-px window the chat keeps its room: the member list lies over it, the title keeps one line, the participants are indented under their row', async () => {
    const page = pages.ann;
    const wide = page.viewportSize();
    await page.setViewportSize({ width: 1200, height: 800 });
    try {
      await row('ann', text.id).click();
      await page.locator('.message-composer').waitFor({ timeout: 15000 });
      const dock = page.locator('.voice-dock.is-shown');
      if ((await dock.count()) === 0) await page.locator('.call-card').click();
      await dock.waitFor({ timeout: 15000 });
      const toggle = page.locator('.member-panel__toggle');
      if ((await page.locator('.member-panel').count()) === 0) await toggle.click();
      await page.locator('.member-panel').waitFor();
      const seen = await page.evaluate(() => {
        const box = (sel) => document.querySelector(sel)?.getBoundingClientRect() ?? null;
        const name = document.querySelector('.chat-open__name');
        const voiceRow = document.querySelector('.channel-list__participants')?.closest('.channel-list__row-wrap');
        return {
          list: box('.chat-open__body'),
          dock: box('.voice-dock.is-shown'),
          nameHeight: name?.getBoundingClientRect().height ?? null,
          rowLeft: voiceRow?.getBoundingClientRect().left ?? null,
          participant: voiceRow?.querySelector('.channel-list__participants li')?.getBoundingClientRect().left ?? null,
          width: window.innerWidth,
        };
      });
      assert.ok(seen.list && seen.list.width >= 400, `the chat keeps at least 400 px: ${JSON.stringify(seen)}`);
      assert.ok(seen.dock && seen.width - seen.dock.right < 24, `the dock reaches the window's right edge: ${JSON.stringify(seen)}`);
      assert.ok(seen.nameHeight !== null && seen.nameHeight < 32, `the title keeps one line: ${JSON.stringify(seen)}`);
      assert.ok(seen.participant !== null && seen.rowLeft !== null && seen.participant - seen.rowLeft >= 24, `the participants are indented under their row: ${JSON.stringify(seen)}`);
      await toggle.click();
    } finally {
      await page.setViewportSize(wide);
    }
  });

  it('in a narrow window the voice sheet is the screen: a dialog named by the channel, the composer under it hidden until it is put away', async () => {
    const page = pages.ann;
    const wide = page.viewportSize();
    await row('ann', text.id).click();
    const composer = page.locator('.message-composer');
    await composer.waitFor({ timeout: 15000 });
    assert.equal((await callState('ann')).channelId, tiny.id, 'the text channel leaves the voice session in place');
    await page.setViewportSize({ width: 800, height: 700 });
    try {
      const sheet = page.locator('.call-sheet--voice');
      await sheet.waitFor({ timeout: 15000 });
      assert.deepEqual(await sheet.evaluate((el) => [el.getAttribute('role'), el.getAttribute('aria-modal'), el.getAttribute('aria-label')]), ['dialog', 'true', tiny.name]);
      await composer.waitFor({ state: 'hidden' });
      await sheet.locator('.call-sheet__handle').click();
      await sheet.waitFor({ state: 'hidden' });
      await composer.waitFor({ state: 'visible' });
      await page.locator('.call-card').waitFor();
    } finally {
      await page.setViewportSize(wide);
    }
  });
});
