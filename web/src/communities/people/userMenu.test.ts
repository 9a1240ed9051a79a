import { describe, expect, it } from 'vitest';
import { userMenuEntries, type UserMenuFacts } from './userMenu';

const base: UserMenuFacts = { own: false, loading: false, direct: false, blocked: false, friendship: 'none', canCall: true, inGuild: false, has: { message: true, call: true, report: true } };
const ids = (f: Partial<UserMenuFacts>) => userMenuEntries({ ...base, ...f }).map((e) => (e.disabled ? `(${e.id})` : e.id));

describe('user menu', () => {
  it.each([
    ['another user', {}, ['profile', 'message', 'call', 'add_friend', 'block', 'report']],
    ['from a voice participant: no call', { fromVoice: true }, ['profile', 'message', 'add_friend', 'block', 'report']],
    ['a pending incoming request', { friendship: 'pending_incoming' as const }, ['profile', 'message', 'call', 'accept_request', 'block', 'report']],
    ['a blocked user', { blocked: true, friendship: 'friends' as const }, ['profile', 'unblock', 'report']],
    ['calling not allowed', { canCall: false, friendship: 'friends' as const }, ['profile', 'message', 'remove_friend', 'block', 'report']],
    ['loading outside a direct conversation', { loading: true }, []],
    ['loading in a direct conversation', { loading: true, direct: true, has: { pin: true, hide: true } }, ['profile', '(message)', '(pin-conversation)', '(toggle-hide-conversation)', '(loading-status)']],
    ['the own user in a pinned direct conversation', { own: true, direct: true, pinned: true, has: { pin: true } }, ['profile', 'unpin-conversation']],
  ])('%s', (_name, facts, want) => {
    expect(ids(facts as Partial<UserMenuFacts>)).toEqual(want);
  });

  it('labels by the friendship and marks the dangerous items; folders only with more than one', () => {
    const entries = userMenuEntries({ ...base, friendship: 'friends' });
    expect(entries.filter((e) => e.dangerous).map((e) => e.id)).toEqual(['remove_friend', 'block']);
    expect(entries.find((e) => e.id === 'profile')?.label).toBe('guilds.viewProfile');
    const folders = [
      { id: 'all', name: 'Все', system: true },
      { id: 'a', name: 'Work', manual: true },
      { id: 'b', name: 'Unread', auto: true },
    ];
    const menu = userMenuEntries({ ...base, folders, folderKey: 'dm:4', has: { ...base.has, folder: true } }).at(-1)!;
    expect(menu.submenu?.map((e) => [e.label, e.checked, !!e.disabled])).toEqual([
      ['Work', true, false],
      ['Unread', true, true],
    ]);
    expect(userMenuEntries({ ...base, folders: folders.slice(0, 1), folderKey: 'dm:4', has: { folder: true } }).some((e) => e.id === 'folders')).toBe(false);
  });
});
