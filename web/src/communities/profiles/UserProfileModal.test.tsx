import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { api } from '../../shell/api/api';
import * as presenceRoot from '../presence/presenceRoot';
import { guildApi } from '../api';
import type { RolesRefresh } from '../people/peopleStore';
import { socialApi } from '../socialApi';
import UserProfileModal, { ABOUT_SAVE_DELAY_MS, CUSTOM_LEAVE_DELAY_MS } from './UserProfileModal';
import { mountedRoot } from '../../shell/testing/mountedRoot';

const ME = 5;
const settle = () =>
  act(async () => {
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });
const q = <T extends Element>(selector: string) => document.querySelector<T>(selector)!;
function typeInto(el: HTMLInputElement | HTMLTextAreaElement, value: string) {
  const proto = el instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  act(() => {
    Object.getOwnPropertyDescriptor(proto, 'value')!.set!.call(el, value);
    el.dispatchEvent(new Event('input', { bubbles: true }));
  });
}
const press = (el: Element) => act(() => void el.dispatchEvent(new MouseEvent('mousedown', { bubbles: true })));
const blur = (el: HTMLElement) => act(() => el.blur());
const advance = (ms: number) =>
  act(async () => {
    vi.advanceTimersByTime(ms);
    for (let i = 0; i < 10; i++) await Promise.resolve();
  });

afterEach(() => {
  vi.restoreAllMocks();
  vi.useRealTimers();
});
const mounted = mountedRoot();
beforeEach(async () => {
  vi.useFakeTimers();
  vi.spyOn(presenceRoot, 'ownUserId').mockReturnValue(ME);
  vi.spyOn(api, 'getUsersOnlineStatus').mockResolvedValue({ status: { [ME]: 'online' } });
  vi.spyOn(api, 'getUserProfile').mockResolvedValue({ user: { id: ME, username: 'me' }, profile: { about_me: null }, status: { status: 'online' } });
  mounted.render(<UserProfileModal request={{ userId: ME }} onClose={() => {}} />);
  await settle();
});

describe('the own profile window saves what is edited', () => {
  it('an about text typed and left by a press outside within 1.5 s is saved once', async () => {
    const save = vi.spyOn(api, 'updateProfile').mockResolvedValue({ profile: { about_me: 'Люблю чай' } });
    act(() => q<HTMLButtonElement>('.profile-about__show').click());
    const area = q<HTMLTextAreaElement>('[data-testid="profile-about"] textarea');
    typeInto(area, 'Люблю чай ');
    await advance(ABOUT_SAVE_DELAY_MS - 500);
    press(q('.profile-identity h2'));
    blur(area);
    await advance(ABOUT_SAVE_DELAY_MS * 2);
    expect(save).toHaveBeenCalledTimes(1);
    expect(save).toHaveBeenCalledWith({ about_me: 'Люблю чай' });
    expect(document.querySelector('[data-testid="profile-about"] textarea')).toBeNull();
  });

  it('a custom status is saved 300 ms after leaving its field, but not while the emoji picker is open', async () => {
    const save = vi.spyOn(socialApi, 'updateStatus').mockResolvedValue({});
    act(() => q<HTMLButtonElement>('.profile-custom__show').click());
    const field = q<HTMLInputElement>('[data-testid="profile-custom-status"] input');
    typeInto(field, 'На обеде');
    act(() => q<HTMLButtonElement>('#profile-status-emoji').click());
    blur(field);
    await advance(CUSTOM_LEAVE_DELAY_MS * 3);
    expect(save).not.toHaveBeenCalled();

    act(() => q<HTMLButtonElement>('#profile-status-emoji').click());
    act(() => field.focus());
    blur(field);
    await advance(CUSTOM_LEAVE_DELAY_MS - 50);
    expect(save).not.toHaveBeenCalled();
    await advance(100);
    expect(save).toHaveBeenCalledTimes(1);
    expect(save).toHaveBeenCalledWith({ custom_text: 'На обеде', custom_emoji: null });
  });
});

describe('the roles refresh counter', () => {
  it('reads the member again, fresh, when the counter names this member and guild, and only then', async () => {
    const GUILD = 9;
    const member = vi.spyOn(guildApi, 'getGuildMember').mockResolvedValue({ member: { roles: [{ id: 1, name: 'Гость', priority: 1 }] } } as never);
    const render = (rolesRefresh: RolesRefresh | null) =>
      mounted.render(<UserProfileModal request={{ userId: ME, guildId: GUILD }} rolesRefresh={rolesRefresh} onClose={() => {}} />);
    render(null);
    await settle();
    const reads = member.mock.calls.length;
    render({ userId: ME + 1, guildId: GUILD, counter: 1 });
    render({ userId: ME, guildId: GUILD + 1, counter: 2 });
    await settle();
    expect(member.mock.calls.length).toBe(reads);

    member.mockResolvedValue({ member: { roles: [{ id: 2, name: 'Модератор', priority: 5 }] } } as never);
    render({ userId: ME, guildId: GUILD, counter: 3 });
    await settle();
    expect(member.mock.calls.length).toBe(reads + 1);
    expect(member.mock.calls.at(-1)).toEqual([GUILD, ME, { requireFresh: true }]);
    expect(document.body.textContent).toContain('Модератор');
  });
});
