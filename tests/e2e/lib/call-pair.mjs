// The set-up the call cases share: ann and bob on the reference server (its media node the stand-in),
// each in a Chromium of their own whose microphone plays a sound file made here with sox.
//   writeTone(join(dir, 'ann.wav'), 440, 60);
//   const { ids, tokens, guild, voice } = await seedCallPair(server, who, { friends: true, guild: 'Calls' });
//   const pages = await signInCallPair(clients, server, who);
//   await openEachOther(pages, ids);
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { apiCall, signedInWithHooks } from '../browser/sign-in-steps.mjs';

const NAMES = ['ann', 'bob'];

/** Runs sox; a refusal fails the set-up with sox's own words. */
function sox(args) {
  const r = spawnSync('sox', args);
  assert.equal(r.status, 0, `sox ${args.join(' ')}: ${r.stderr}`);
}

/** A 48 kHz mono sine of `hz` lasting `seconds`, written to `file` (answered). */
export function writeTone(file, hz, seconds, volume = 0.5) {
  sox(['-n', '-r', '48000', '-c', '1', '-b', '16', file, 'synth', String(seconds), 'sine', String(hz), 'vol', String(volume)]);
  return file;
}

/**
 * A microphone for the processing cases: 1-s bursts of 300 Hz, `gap` s apart, over a pink-noise
 * floor of `floor` (sox's volume), 40 s in all at most; written to `file` (answered).
 */
export function writeBurstsOverNoise(file, { floor, gap, repeats }) {
  const [noise, bursts] = [`${file}.noise.wav`, `${file}.bursts.wav`];
  sox(['-n', '-r', '48000', '-c', '1', '-b', '16', noise, 'synth', '40', 'pinknoise', 'vol', String(floor)]);
  sox(['-n', '-r', '48000', '-c', '1', '-b', '16', bursts, 'synth', '1', 'sine', '300', 'vol', '0.4', 'pad', '0', String(gap), 'repeat', String(repeats)]);
  sox(['-m', noise, bursts, file]);
  return file;
}

/**
 * The pair as the server knows them: seeded, each with a session token (`ids`, `tokens`). With
 * `friends`, bob accepts ann's friend request; with `guild` (a name), ann makes a guild that bob
 * joins, and `voice` is its voice channel.
 */
export async function seedCallPair(server, who, { friends = false, guild: guildName } = {}) {
  const ids = {};
  const tokens = {};
  [ids.ann, ids.bob] = (await server.control.seedMessaging({ users: [who.ann, who.bob] })).users;
  for (const name of NAMES) tokens[name] = (await server.control.signIn(who[name].email)).token;
  if (friends) {
    const sent = await apiCall(server, 'POST', '/api/friends/request', { token: tokens.ann, body: { user_id: ids.bob } });
    await apiCall(server, 'POST', `/api/friends/request/${sent.request.id}/accept`, { token: tokens.bob, body: {} });
  }
  if (!guildName) return { ids, tokens };
  const slug = `${guildName.toLowerCase().replace(/[^a-z0-9]+/g, '_')}_${process.pid}`;
  const { guild } = await apiCall(server, 'POST', '/api/guilds', { token: tokens.ann, body: { name: guildName, slug } });
  await apiCall(server, 'POST', `/api/guilds/${guild.id}/join`, { token: tokens.bob });
  const voice = (await apiCall(server, 'GET', `/api/guilds/${guild.id}/channels`, { token: tokens.ann })).channels.find((c) => c.type === 'voice');
  assert.ok(voice, `guild ${guildName} has a voice channel`);
  return { ids, tokens, guild, voice };
}

/** Both signed in with the test hooks, answered once each page has its call and chat hooks. */
export async function signInCallPair(clients, server, who) {
  const pages = {};
  [pages.ann, pages.bob] = await Promise.all(NAMES.map((n) => signedInWithHooks(clients[n], server, who[n])));
  for (const name of NAMES) {
    await pages[name].waitForFunction(() => !!window.__tuvimoCalls && !!window.__tuvimoChat, undefined, { timeout: 30000 }).catch((e) => {
      throw new Error(`${name}'s page has no call and chat hooks: ${e.message}`);
    });
  }
  return pages;
}

/** Each has the direct chat with the other open. */
export async function openEachOther(pages, ids) {
  await pages.ann.evaluate((id) => window.__tuvimoChat.openDirectChat(id), ids.bob);
  await pages.bob.evaluate((id) => window.__tuvimoChat.openDirectChat(id), ids.ann);
}
