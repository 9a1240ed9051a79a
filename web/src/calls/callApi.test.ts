import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from 'vitest';
import { jsonResponse, makeJwt, selectHost } from '../shell/api/testing';

const BASE = 'https://home.example';
type Sent = { url: string; method: string; body: unknown; keepalive?: boolean; headers: Record<string, string> };

async function load(signedIn = true) {
  vi.resetModules();
  const sent: Sent[] = [];
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
      sent.push({
        url: String(input),
        method: (init.method ?? 'GET').toUpperCase(),
        body: typeof init.body === 'string' ? JSON.parse(init.body) : undefined,
        keepalive: init.keepalive,
        headers: (init.headers ?? {}) as Record<string, string>,
      });
      return jsonResponse({});
    }),
  );
  const core = await import('../shell/api/requestCore');
  if (signedIn) core.setToken(makeJwt({ userId: 1 }));
  const { callApi } = await import('./callApi');
  return { callApi, sent };
}

// The first import transforms the whole method table; done once here, outside the timed cases.
beforeAll(async () => {
  await import('./callApi');
}, 60000);

beforeEach(() => {
  localStorage.clear();
  // @ts-expect-error the vault runs in memory here
  delete globalThis.indexedDB;
  selectHost(BASE);
  vi.spyOn(console, 'error').mockImplementation(() => undefined);
});

afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe('call endpoints', () => {
  it('sends one request per method with exactly the documented bodies', async () => {
    const { callApi, sent } = await load();
    await callApi.initiateCall(5);
    await callApi.initiateCall(5, 'group', { conversation_channel_id: null });
    await callApi.initiateCall(5, 'group', { conversation_channel_id: 9 });
    await callApi.joinCall('c1');
    await callApi.endCall('c1');
    await callApi.getCall('c1');
    await callApi.getLiveKitTokenDirectCall('c1', { pings: { a: 3 } });
    await callApi.getLiveKitTokenVoiceRoom(7, { failed_node: 'a' });
    await callApi.getMediaNodes();
    await callApi.getMediaNodes(7);
    await callApi.reportMediaPings({ channel_id: 7 }, { a: 3, b: null });
    await callApi.moderateVoice(2, 5, 'server-mute', { muted: false, channel_id: null });
    await callApi.getVoiceModeration(2);
    await callApi.createCallEventMessage(4, 'call_ended', { duration: 12 });
    expect(sent.map((s) => [s.method, s.url.slice(BASE.length), s.body])).toEqual([
      ['POST', '/api/calls', { target_user_id: 5, call_type: 'direct' }],
      ['POST', '/api/calls', { target_user_id: 5, call_type: 'group' }],
      ['POST', '/api/calls', { target_user_id: 5, call_type: 'group', conversation_channel_id: 9 }],
      ['POST', '/api/calls/c1/join', {}],
      ['POST', '/api/calls/c1/end', {}],
      ['GET', '/api/calls/c1', undefined],
      ['POST', '/api/livekit/token/direct-call', { call_id: 'c1', pings: { a: 3 } }],
      ['POST', '/api/livekit/token/voice-room', { channel_id: 7, failed_node: 'a' }],
      ['GET', '/api/livekit/nodes', undefined],
      ['GET', '/api/livekit/nodes?channel_id=7', undefined],
      ['POST', '/api/livekit/pings', { channel_id: 7, pings: { a: 3, b: null } }],
      ['POST', '/api/guilds/2/voice/moderation', { user_id: 5, action: 'server-mute', muted: false }],
      ['GET', '/api/guilds/2/voice/moderation', undefined],
      ['POST', '/api/channels/4/messages/call-event', { duration: 12, subtype: 'call_ended' }],
    ]);
  });

  it('the unload end is a keep-alive fetch with the token, and nothing without one', async () => {
    const signedIn = await load();
    signedIn.callApi.endCallOnUnload('c9');
    expect(signedIn.sent).toHaveLength(1);
    expect(signedIn.sent[0]).toMatchObject({ url: `${BASE}/api/calls/c9/end`, method: 'POST', keepalive: true, body: {} });
    expect(signedIn.sent[0].headers.Authorization).toMatch(/^Bearer /);
    expect(Object.keys(signedIn.sent[0].headers).sort()).toEqual(['Authorization', 'Content-Type']);

    const signedOut = await load(false);
    signedOut.callApi.endCallOnUnload('c9');
    expect(signedOut.sent).toHaveLength(0);
  });
});
