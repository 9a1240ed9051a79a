// The voice channel view end to end: two members join a guild's voice channel from the channel
// list and see each other's tiles; the owner server-mutes the other from the tile's user menu:
// the member gets the notice and a locked microphone, the owner's tile shows the lock, and
// lifting it gives the microphone back.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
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

  const tiles = (name) => pages[name].locator('.voice-channel .call-tile');
  const tileOf = (name, other) => pages[name].locator(`.voice-channel .call-tile[data-user-id="${ids[other]}"]`);
  const micButton = (name) => pages[name].locator('.voice-channel .call-controls__btn.is-mic').last();
  const toasts = (name) => pages[name].locator('.app-toast__title').allTextContents();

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
    voice = (await apiCall(server, 'GET', `/api/guilds/${guild.id}/channels`, { token: annToken })).channels.find((c) => c.type === 'voice');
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
});
