// The web client's call core end to end, through its test handle: two accounts in one voice
// channel on the reference server with two media stand-in nodes (fake devices playing tones),
// start muted, a move the server asks for, a replaced session, the token failure text, voice
// moderation, direct calls with their call-event lines, and a lost node.
import { after, before, describe, it } from 'node:test';
import assert from 'node:assert/strict';
import { mkdtemp, rm } from 'node:fs/promises';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { fakeMediaArgs as mediaArgs, startClient } from '../lib/browser.mjs';
import { seedCallPair, signInCallPair, writeTone } from '../lib/call-pair.mjs';
import { startMediaStandIn, mediaNodeServerOptions } from '../lib/media-stand-in.mjs';
import { startReferenceServer } from '../lib/reference-server.mjs';
import { apiCall, eventually, freshUser } from './sign-in-steps.mjs';

const TONES = { ann: 440, bob: 660 };
const TOKEN_NOT_CONFIGURED = 'Голосовой сервер (LiveKit) не настроен или недоступен. Проверьте LIVEKIT_* в .env на API-сервере.';

describe('calls', () => {
  let tones;
  let server;
  const nodes = {};
  const clients = {};
  const pages = {};
  const who = { ann: freshUser('ann'), bob: freshUser('bob') };
  const ids = {};
  let guild;
  let voice;
  const tokenBodies = [];

  const state = (name, label = 'channel') => pages[name].evaluate((l) => window.__tuvimoCalls.state(l), label);
  const channel = () => ({ id: voice.id, name: voice.name, guild_id: guild.id, guildName: guild.name });

  /** `name` hears `from`'s tone (on the voice channel or the call) loud enough. */
  async function hears(name, from, label = 'channel', page = pages[name]) {
    const hz = TONES[from];
    let level;
    await eventually(
      async () => {
        level = await page.evaluate(([id, l]) => window.__tuvimoCalls.level(id, l), [ids[from], label]);
        return level && Math.abs(level.hz - hz) < 25 && level.dbfs > -45;
      },
      { timeout: 25000, message: `${name} hears ${from} (${label})` },
    ).catch(async (e) => {
      const seen = await page.evaluate((l) => [window.__tuvimoCalls.state(l), window.__tuvimoCalls.events().slice(-12)], label);
      throw new Error(`${e.message}; last level ${JSON.stringify(level)}; ${JSON.stringify(seen)}`);
    });
  }

  async function enter(name, options = {}) {
    const r = await pages[name].evaluate(([c, o]) => window.__tuvimoCalls.joinVoice(c, o), [channel(), options]);
    assert.deepEqual(r, { ok: true });
  }

  const bothListed = () =>
    eventually(async () => {
      const [a, b] = [await state('ann'), await state('bob')];
      return [a, b].every((x) => x.users.some((u) => u.id === ids.ann) && x.users.some((u) => u.id === ids.bob));
    }, { message: 'both in each room' }).catch(async (e) => {
      const seen = await Promise.all(['ann', 'bob'].map((n) => pages[n].evaluate(() => [window.__tuvimoCalls.state(), window.__tuvimoCalls.events().slice(-12)])));
      throw new Error(`${e.message}: ${JSON.stringify(seen)}; on the nodes ann ${JSON.stringify(await onNode('ann'))}, bob ${JSON.stringify(await onNode('bob'))}`);
    });

  async function leaveAll() {
    for (const name of Object.keys(pages)) await pages[name].evaluate(() => window.__tuvimoCalls.leaveVoice());
    await eventually(async () => (await server.control.calls()).presences.length === 0, { message: 'no voice presence left' });
  }

  /** The stand-in's view of a participant (by user id) in the voice room, on whichever node holds it. */
  async function onNode(name, only) {
    for (const [id, node] of Object.entries(nodes)) {
      if (node.exited.done || (only && id !== only)) continue;
      const { rooms } = await node.control('rooms').catch(() => ({ rooms: [] }));
      const p = rooms.find((r) => r.name === `voice_${voice.id}`)?.participants.find((x) => x.identity === String(ids[name]));
      if (p) return { node: id, ...p };
    }
    return null;
  }

  before(async () => {
    tones = await mkdtemp(join(tmpdir(), 'tuvimo-call-tones-'));
    for (const [name, hz] of Object.entries(TONES)) writeTone(join(tones, `${name}.wav`), hz, 30);
    nodes.a = await startMediaStandIn();
    nodes.b = await startMediaStandIn({ keys: nodes.a.keys });
    for (const node of Object.values(nodes)) node.exited.then(() => (node.exited.done = true));
    [server, clients.ann, clients.bob] = await Promise.all([
      startReferenceServer(mediaNodeServerOptions({ a: nodes.a, b: nodes.b })),
      startClient({ args: mediaArgs(join(tones, 'ann.wav')) }),
      startClient({ args: mediaArgs(join(tones, 'bob.wav')) }),
    ]);
    const pair = await seedCallPair(server, who, { friends: true, guild: 'Calls' });
    Object.assign(ids, pair.ids);
    ({ guild, voice } = pair);
    guild.token = pair.tokens.ann;
    Object.assign(pages, await signInCallPair(clients, server, who));
    for (const page of Object.values(pages)) {
      page.on('request', (req) => {
        if (req.method() === 'POST' && /\/api\/livekit\/token\//.test(req.url())) tokenBodies.push(JSON.parse(req.postData() || '{}'));
      });
    }
  });

  after(async () => {
    await Promise.all([...Object.values(clients).map((c) => c?.close()), server?.stop(), ...Object.values(nodes).map((n) => n.stop())]);
    if (tones) await rm(tones, { recursive: true, force: true });
  });

  it('two users in one voice channel hear each other; one who starts muted publishes nothing until unmuted', async () => {
    await enter('ann');
    await enter('bob', { startMuted: true });
    await hears('bob', 'ann');
    const muted = await onNode('bob');
    assert.deepEqual(muted.tracks.filter((t) => t.kind === 'audio' || t.kind === 0), [], 'a start-muted user publishes no audio');
    assert.equal((await state('bob')).muted, true);

    await pages.bob.evaluate(() => window.__tuvimoCalls.setMuted(false));
    await hears('ann', 'bob');
    assert.deepEqual((await state('ann')).users.map((u) => u.id).sort(), [ids.ann, ids.bob].sort());
    // Both hold one voice presence on the server, in this channel.
    const { presences } = await server.control.calls();
    assert.deepEqual(presences.map((p) => [p.user_id, p.channel_id]).sort(), [[ids.ann, voice.id], [ids.bob, voice.id]].sort());
  });

  it('the server naming the other node moves both sessions; they still hear each other and a mute is kept', async () => {
    const from = (await state('ann')).nodeId;
    const to = from === 'a' ? 'b' : 'a';
    await pages.bob.evaluate(() => window.__tuvimoCalls.setMuted(true));
    await server.control.nameMediaNode({ channel_id: voice.id, node_id: to });
    await eventually(async () => (await state('ann')).nodeId === to && (await state('bob')).nodeId === to, { timeout: 20000, message: `both on node ${to}` });
    // The old room leaves once the new one is connected: the stand-in of `to` holds ann now.
    await eventually(async () => (await onNode('ann', to))?.node === to, { message: `ann on the stand-in ${to}` });
    assert.equal((await state('bob')).muted, true, 'the mute survives the move');
    await hears('bob', 'ann');
    await pages.bob.evaluate(() => window.__tuvimoCalls.setMuted(false));
    await hears('ann', 'bob');
    const events = await pages.ann.evaluate(() => window.__tuvimoCalls.events());
    assert.ok(events.some(([l, name, phase]) => l === 'channel' && name === 'mediaNodeSwitch' && phase === 'switched'), JSON.stringify(events));
  });

  it("after a move the camera: one on during a second move crosses with it, and turned off and on again it plays at bob each time", async () => {
    /** Bob's page decodes ann's camera: frames keep coming over two reads. */
    const bobSeesCamera = async (when) => {
      for (let i = 0; i < 2; i++) {
        await eventually(async () => ((await pages.bob.evaluate((id) => window.__tuvimoCalls.frames(id, 800), ids.ann))?.frames ?? 0) > 0, {
          timeout: 20000,
          message: `bob decodes ann's camera ${when} (read ${i + 1})`,
        });
      }
    };
    const bobLacksCamera = (when) =>
      eventually(async () => (await pages.bob.evaluate((id) => window.__tuvimoCalls.frames(id, 10), ids.ann)) === null, { timeout: 15000, message: `bob drops ann's camera ${when}` });
    assert.equal(await pages.ann.evaluate(() => window.__tuvimoCalls.setCamera(true)), true);
    await bobSeesCamera('after the first move');
    const from = (await state('ann')).nodeId;
    const to = from === 'a' ? 'b' : 'a';
    await server.control.nameMediaNode({ channel_id: voice.id, node_id: to });
    await eventually(async () => (await state('ann')).nodeId === to && (await state('bob')).nodeId === to, { timeout: 20000, message: `both on node ${to}` });
    await bobSeesCamera('across the move');
    for (const on of [false, true]) {
      assert.equal(await pages.ann.evaluate((v) => window.__tuvimoCalls.setCamera(v), on), on);
      if (on) await bobSeesCamera('turned on again');
      else await bobLacksCamera('turned off');
    }
    assert.equal(await pages.ann.evaluate(() => window.__tuvimoCalls.setCamera(false)), false);
  });

  it('joining from a second page ends the first page\'s session without a move', async () => {
    const second = await clients.ann.newPage();
    try {
      await second.addInitScript(() => {
        window.__tuvimoE2E = true;
      });
      await second.goto(await pages.ann.evaluate(() => location.origin));
      await second.waitForFunction(() => !!window.__tuvimoCalls, null, { timeout: 30000 });
      const before = (await pages.ann.evaluate(() => window.__tuvimoCalls.events())).length;
      assert.deepEqual(await second.evaluate((c) => window.__tuvimoCalls.joinVoice(c), channel()), { ok: true });
      await eventually(async () => {
        const s = await state('ann');
        return s.active === null && s.session === null && s.presence === null;
      }, { message: 'the first page left' });
      const later = (await pages.ann.evaluate(() => window.__tuvimoCalls.events())).slice(before);
      assert.ok(!later.some(([, name]) => name === 'mediaNodeSwitch'), JSON.stringify(later));
      await hears('ann', 'bob', 'channel', second);
      // The new page's presence comes with its voice socket's join, which may trail the media.
      await eventually(async () => (await server.control.calls()).presences.filter((p) => p.user_id === ids.ann).length === 1, {
        message: 'one voice presence of ann',
      });
      await second.evaluate(() => window.__tuvimoCalls.leaveVoice());
    } finally {
      await second.close();
    }
    await leaveAll();
  });

  it('a 503 token answer fails the join with the configuration text', async () => {
    await server.control.breakRoute({ path: '/api/livekit/token/voice-room', method: 'POST', status: 503, body: { error: 'LiveKit is not configured' }, times: 1 });
    const r = await pages.ann.evaluate((c) => window.__tuvimoCalls.joinVoice(c), channel());
    assert.deepEqual(r, { ok: false, error: TOKEN_NOT_CONFIGURED });
    assert.equal((await state('ann')).active, null);
  });

  it('voice moderation: a server mute reaches the member\'s track, a disconnect ends its session', async () => {
    await enter('ann');
    await enter('bob');
    await bothListed();
    // The server acts on the voice presence, which may trail the media.
    await eventually(async () => (await server.control.calls()).presences.some((p) => p.user_id === ids.bob), { message: 'bob has a voice presence' });
    const moderate = (action, extra = {}) =>
      apiCall(server, 'POST', `/api/guilds/${guild.id}/voice/moderation`, { token: guild.token, body: { action, user_id: ids.bob, ...extra } });
    await moderate('server-mute', { muted: true });
    await eventually(async () => (await state('ann')).users.find((u) => u.id === ids.bob)?.muted === true, { message: 'bob reads muted to ann' });
    await moderate('disconnect');
    await eventually(async () => (await state('bob')).active === null, { message: "bob's session ended" });
    await eventually(async () => !(await state('ann')).users.some((u) => u.id === ids.bob), { message: 'bob left ann\'s room' });
    // A server mute outlives the session (the media node mutes bob again when he comes back):
    // lifted here, so that the later cases hear him.
    await moderate('server-mute', { muted: false });
    await leaveAll();
  });

  /** The call-event line of `name`'s conversation with `other`, once one holds `pattern`. */
  async function callLine(name, other, pattern) {
    await pages[name].evaluate((id) => window.__tuvimoChat.openDirectChat(id), ids[other]);
    return eventually(
      async () => {
        const lines = await pages[name].locator('.call-event-notice').allTextContents();
        return lines.find((l) => pattern.test(l));
      },
      { timeout: 15000, message: `${name} shows ${pattern}` },
    );
  }

  const incoming = (name, callId) =>
    eventually(async () => (await pages[name].evaluate(() => window.__tuvimoCalls.callEvents())).find((e) => e.type === 'incoming' && e.data.call_id === callId), {
      message: `${name} is rung`,
    });

  it('a direct call rings, is answered, carries both tones and leaves "A — звонок N сек" in both lists', async () => {
    const callId = await pages.ann.evaluate((id) => window.__tuvimoCalls.callUser(id), ids.bob);
    const ring = await incoming('bob', callId);
    assert.equal(ring.data.initiator_id, ids.ann);
    assert.deepEqual(await pages.ann.evaluate((c) => window.__tuvimoCalls.connectCall(c, false), callId), { ok: true });
    assert.deepEqual(await pages.bob.evaluate((c) => window.__tuvimoCalls.connectCall(c, true), callId), { ok: true });
    const answered = Date.now();
    await hears('bob', 'ann', 'call');
    await hears('ann', 'bob', 'call');
    assert.equal((await state('ann', 'call')).callId, callId);
    // The line reads seconds only from five on: the call runs past six.
    await eventually(() => Date.now() - answered > 6500, { timeout: 10000, message: 'six seconds of call' });
    await pages.ann.evaluate((c) => window.__tuvimoCalls.endCall(c), callId);
    await eventually(async () => (await pages.bob.evaluate(() => window.__tuvimoCalls.callEvents())).some((e) => e.type === 'ended' && e.data.call_id === callId), {
      message: 'bob hears the end',
    });
    const pattern = new RegExp(`^${who.ann.username} — звонок (\\d+) сек\\. `);
    const lines = [await callLine('ann', 'bob', pattern), await callLine('bob', 'ann', pattern)];
    const seconds = lines.map((l) => Number(pattern.exec(l)[1]));
    assert.equal(seconds[0], seconds[1]);
    assert.ok(seconds[0] >= 6 && seconds[0] <= 50, `the call lasted ${seconds[0]} s`);
    assert.ok(tokenBodies.some((b) => b.call_id === callId));
    if ((await state('bob', 'call')).active) await pages.bob.evaluate((c) => window.__tuvimoCalls.endCall(c), callId);
  });

  it('an unanswered call: declined, it reads as declined on both sides; a ring that runs out, as missed and did-not-answer', async () => {
    const declined = await pages.ann.evaluate((id) => window.__tuvimoCalls.callUser(id), ids.bob);
    await incoming('bob', declined);
    await pages.bob.evaluate((c) => window.__tuvimoCalls.declineCall(c), declined);
    await callLine('ann', 'bob', new RegExp(`^${who.bob.username} отклонил звонок\\. `));
    await callLine('bob', 'ann', new RegExp(`^Вы отклонили звонок от ${who.ann.username}\\. `));

    await server.control.setCallSettings({ ring_ms: 300 });
    try {
      const rung = await pages.bob.evaluate((id) => window.__tuvimoCalls.callUser(id), ids.ann);
      await incoming('ann', rung);
      await callLine('ann', 'bob', new RegExp(`^Пропущенный звонок от ${who.bob.username}\\. `));
      await callLine('bob', 'ann', new RegExp(`^${who.ann.username} не ответил\\. `));
    } finally {
      await server.control.setCallSettings({ ring_ms: 60000 });
    }
  });

  it('a lost node: about four seconds later the session is on the other, its token request naming the lost node', async () => {
    await enter('ann');
    await enter('bob');
    await bothListed();
    const lost = (await state('ann')).nodeId;
    const other = lost === 'a' ? 'b' : 'a';
    const asked = tokenBodies.length;
    const killed = Date.now();
    await nodes[lost].stop();
    await eventually(async () => (await state('ann')).nodeId === other && (await state('bob')).nodeId === other, { timeout: 30000, message: `both on ${other}` }).catch(async (e) => {
      const seen = await Promise.all(['ann', 'bob'].map((n) => pages[n].evaluate(() => [window.__tuvimoCalls.state(), window.__tuvimoCalls.events().slice(-12)])));
      throw new Error(`${e.message}: ${JSON.stringify(seen)} ${JSON.stringify(tokenBodies.slice(asked))}`);
    });
    const took = Date.now() - killed;
    assert.ok(took >= 3500, `moved after ${took} ms, before the grace ran out`);
    const requests = tokenBodies.slice(asked).filter((b) => b.channel_id === voice.id);
    assert.ok(requests.length >= 2 && requests.every((b) => b.failed_node === lost), JSON.stringify(requests));
    await hears('ann', 'bob');
    await hears('bob', 'ann');
    await leaveAll();
  });
});
