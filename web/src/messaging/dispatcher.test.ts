import { afterEach, describe, expect, it, vi } from 'vitest';
import { DISPATCHED_TYPES, dispatchSocketFrame, registerSocketOwner, type SocketOwner } from './dispatcher';

const OWNERS: SocketOwner[] = ['messaging', 'publics', 'preferences', 'calls', 'voiceModeration', 'presence', 'friends', 'groups', 'guilds', 'channels', 'folders'];

/** Types that match on the type alone (rows 1-16 and 25). */
const WITHOUT_DATA = new Set([...DISPATCHED_TYPES.slice(0, 16), 'dm:directory-update']);

function recordAll() {
  const seen: [SocketOwner, string][] = [];
  const undo = OWNERS.map((o) => registerSocketOwner(o, (m) => void seen.push([o, m.type])));
  return { seen, undo: () => undo.forEach((u) => u()) };
}

let cleanup = () => {};
afterEach(() => cleanup());

describe('dispatch table', () => {
  it('holds the 62 types in order, each once', () => {
    expect(DISPATCHED_TYPES).toHaveLength(62);
    expect(new Set(DISPATCHED_TYPES).size).toBe(62);
    expect([DISPATCHED_TYPES[0], DISPATCHED_TYPES[24], DISPATCHED_TYPES[41], DISPATCHED_TYPES[60], DISPATCHED_TYPES[61]]).toEqual(['account-deleted', 'dm:directory-update', 'voice-stream-preview', 'typing-stop', 'error']);
  });

  it.each([
    ['history', 'messaging'], ['public:message:create', 'publics'], ['preferences:update', 'preferences'], ['message:create', 'messaging'],
    ['call-incoming', 'calls'], ['profile-updated', 'presence'], ['friend-request', 'friends'], ['user-blocked', 'friends'],
    ['conversation:member:role', 'groups'], ['guild:ban', 'guilds'], ['voice-participant-count', 'channels'], ['channel:move', 'channels'],
    ['guild:voice:moderation', 'voiceModeration'], ['voice:media-node', 'calls'], ['voice:moderation', 'voiceModeration'],
    ['public:audit_log:entry', 'publics'], ['public:update', 'publics'], ['guild:role:delete', 'guilds'], ['folders:update', 'folders'], ['typing-start', 'messaging'], ['error', 'messaging'],
  ] as const)('%s goes to %s', (type, owner) => {
    const r = recordAll();
    cleanup = r.undo;
    dispatchSocketFrame({ type, data: {} });
    expect(r.seen).toEqual([[owner, type]]);
  });

  it('every type reaches exactly one owner once; those needing data reach none without it', () => {
    const r = recordAll();
    cleanup = r.undo;
    for (const type of DISPATCHED_TYPES) {
      if (type === 'voice-stream-preview') continue;
      r.seen.length = 0;
      dispatchSocketFrame({ type, data: { x: 1 } });
      expect(r.seen.map((s) => s[1]), type).toEqual([type]);
      r.seen.length = 0;
      dispatchSocketFrame({ type });
      dispatchSocketFrame({ type, data: null });
      expect(r.seen.length, type).toBe(WITHOUT_DATA.has(type) ? 2 : 0);
    }
    r.seen.length = 0;
    dispatchSocketFrame({ type: 'not-a-type', data: {} });
    expect(r.seen).toEqual([]);
  });

  it.each([
    [{ channel_id: 4, user_id: 2, image: 'data:' }, true],
    [{ channel_id: 4, user_id: 2, image: 'data:', data: undefined }, true],
    [{ user_id: 2, image: 'data:' }, false],
    [{ channel_id: 4, image: 'data:' }, false],
    [{ channel_id: 4, user_id: 2, image: 7 }, false],
    [{ data: {} }, false],
  ])('the stream preview %j is taken: %s', (fields, taken) => {
    const r = recordAll();
    cleanup = r.undo;
    dispatchSocketFrame({ type: 'voice-stream-preview', ...fields });
    expect(r.seen).toEqual(taken ? [['channels', 'voice-stream-preview']] : []);
  });

  it('a failing owner is logged and the next frame is still handled; an owner absent drops its frames', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => {});
    const got: string[] = [];
    const undo = [
      registerSocketOwner('messaging', (m) => {
        if (m.type === 'history') throw new Error('boom');
        got.push(m.type);
      }),
      registerSocketOwner('guilds', async () => {
        throw new Error('later');
      }),
    ];
    cleanup = () => {
      undo.forEach((u) => u());
      error.mockRestore();
    };
    dispatchSocketFrame({ type: 'history', data: [] });
    dispatchSocketFrame({ type: 'guild:update', data: {} });
    dispatchSocketFrame({ type: 'friend:added', data: {} });
    dispatchSocketFrame({ type: 'message', data: {} });
    await Promise.resolve();
    expect(got).toEqual(['message']);
    expect(error.mock.calls.map((c) => c[1])).toEqual(['history', 'guild:update']);
  });
});
