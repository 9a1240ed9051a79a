// A direct call whose only media node goes away, end to end with the real livekit-client on the
// stand-in: both panels say they are reconnecting; a node restarted on the same address brings the
// sound back both ways; a node gone for good ends the call on both sides and on the server, with
// the reason in a toast.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fakeMediaArgs, startClient } from '../lib/browser.mjs';
import { openEachOther, seedCallPair, signInCallPair, writeTone } from '../lib/call-pair.mjs';
import { startMediaStandIn, mediaNodeServerOptions } from '../lib/media-stand-in.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, eventually, freshUser } from './sign-in-steps.mjs';

const TONES = { ann: 300, bob: 1200 };
const RECONNECTING = 'Переподключение…';
const LOST = 'Связь с голосовым сервером потеряна: звонок завершён';

describe('a call whose media node goes away', () => {
  let tones;
  let server;
  let node;
  const clients = {};
  const pages = {};
  const who = { ann: freshUser('ann'), bob: freshUser('bob') };
  const ids = {};
  const tokens = {};
  const other = (name) => (name === 'ann' ? 'bob' : 'ann');

  const status = (name) => pages[name].locator('.call-panel .call-panel__status').first().textContent({ timeout: 2000 }).catch(() => '');
  const toasts = (name) => pages[name].locator('.app-toast__title').allTextContents();
  const noCall = (name, timeout) => eventually(async () => (await pages[name].locator('.call-panel').count()) === 0, { timeout, message: `${name} shows no call` });
  /** The other's tone arrives: at its pitch and well above silence. */
  async function hears(name, timeout = 20000) {
    let last;
    await eventually(
      async () => {
        last = await pages[name].evaluate((id) => window.__tuvimoCalls.level(id, 'call'), ids[other(name)]);
        return last && Math.abs(last.hz - TONES[other(name)]) < 25 && last.dbfs > -45;
      },
      { timeout, message: `${name} hears ${other(name)}` },
    ).catch((e) => {
      throw new Error(`${e.message}; last ${JSON.stringify(last)}`);
    });
  }

  async function startCall() {
    await pages.ann.locator('.chat-open__title .call-header-button').click();
    await pages.bob.locator('.call-incoming .call-incoming__accept').click({ timeout: 15000 });
    for (const name of ['ann', 'bob']) {
      await eventually(async () => (await pages[name].locator('.call-panel .call-tile').count()) === 2, { timeout: 20000, message: `${name} shows two tiles` });
    }
    await hears('ann');
    await hears('bob');
    return pages.ann.evaluate(() => window.__tuvimoCalls.state('call').callId);
  }

  before(async () => {
    tones = await mkdtemp(join(tmpdir(), 'tuvimo-call-node-'));
    for (const [name, hz] of Object.entries(TONES)) writeTone(join(tones, `${name}.wav`), hz, 120);
    node = await startMediaStandIn();
    [server, clients.ann, clients.bob] = await Promise.all([
      startReferenceServer(mediaNodeServerOptions({ a: node })),
      startClient({ args: fakeMediaArgs(join(tones, 'ann.wav')) }),
      startClient({ args: fakeMediaArgs(join(tones, 'bob.wav')) }),
    ]);
    const pair = await seedCallPair(server, who, { friends: true });
    Object.assign(ids, pair.ids);
    Object.assign(tokens, pair.tokens);
    Object.assign(pages, await signInCallPair(clients, server, who));
    await openEachOther(pages, ids);
  });

  after(async () => {
    await Promise.all([...Object.values(clients).map((c) => c?.close()), server?.stop(), node?.stop()]);
    if (tones) await rm(tones, { recursive: true, force: true });
  });

  it('a node restarted on its address: both panels say they are reconnecting, then each hears the other again', async () => {
    await startCall();
    const { port, keys } = node;
    await node.stop('SIGKILL');
    for (const name of ['ann', 'bob']) {
      await eventually(async () => (await status(name)).includes(RECONNECTING), { timeout: 10000, message: `${name}'s panel says it is reconnecting` });
    }
    node = await startMediaStandIn({ port, keys });
    // The client's own reconnect schedule backs off between attempts (5, 10, 20 and 40 s apart): on
    // a loaded machine, where the first attempts come while the node is still starting, the one that
    // finds it again can be the fourth, 75 s after the loss.
    for (const name of ['ann', 'bob']) {
      await hears(name, 120000).catch(async (e) => {
        const seen = async (n) => `${n}'s panel "${await status(n)}", call ${JSON.stringify(await pages[n].evaluate(() => window.__tuvimoCalls.state('call')))}`;
        throw new Error(`${e.message}; ${await seen(name)}; ${await seen(other(name))}`);
      });
    }
    for (const name of ['ann', 'bob']) {
      await eventually(async () => !(await status(name)).includes(RECONNECTING), { timeout: 10000, message: `${name}'s panel is connected again` });
    }
    await pages.ann.locator('.call-panel .call-controls__btn.is-disconnect').click();
    await noCall('ann', 15000);
    await noCall('bob', 15000);
  });

  it('a node gone for good: reconnecting, then the call ends on both sides and on the server with the reason; its record counts only the time the node carried it', async () => {
    const callStarted = Date.now();
    const callId = await startCall();
    const killedAt = Date.now();
    await node.stop('SIGKILL');
    for (const name of ['ann', 'bob']) {
      await eventually(async () => (await status(name)).includes(RECONNECTING), { timeout: 10000, message: `${name}'s panel says it is reconnecting` });
    }
    // The grace, three fresh joins and their pauses: well within 40 s on a loaded machine.
    for (const name of ['ann', 'bob']) {
      await noCall(name, 40000);
      await eventually(async () => (await toasts(name)).includes(LOST), { timeout: 5000, message: `${name} is told why` }).catch(async (e) => {
        throw new Error(`${e.message}: ${JSON.stringify(await toasts(name))}`);
      });
    }
    const record = await apiCall(server, 'GET', `/api/calls/${callId}`, { token: tokens.ann });
    assert.equal(record.status, 'ended', JSON.stringify(record));
    // The reconnect attempts before the end (seconds of them) are not talk time.
    const chat = (await apiCall(server, 'POST', '/api/direct-messages', { token: tokens.ann, body: { user_id: ids.bob } })).channel_id;
    const ended = (await apiCall(server, 'GET', `/api/channels/${chat}/messages`, { token: tokens.ann })).messages.filter((m) => m.message_subtype === 'call_ended').at(-1);
    const carried = Math.ceil((killedAt - callStarted) / 1000);
    assert.ok(Number(ended?.content) <= carried + 1, `the record says ${ended?.content} s; the node carried the call for at most ${carried} s and it ended ${Math.round((Date.now() - killedAt) / 1000)} s after the node died`);
  });
});
