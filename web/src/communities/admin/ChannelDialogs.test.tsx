import { act } from 'react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { guildApi } from '../api';
import { EditChannelDialog } from './ChannelDialogs';
import { mountedRoot } from '../../shell/testing/mountedRoot';

afterEach(() => {
  vi.restoreAllMocks();
});
const mounted = mountedRoot();

describe('channel access exceptions', () => {
  it('a role with a rule can be removed, and the save no longer sends its rules', async () => {
    const channel = { id: 4, guild_id: 1, name: 'news', type: 'text', category_id: null, position: 0 };
    const access = { mode: 'custom', thresholds: { view: 0, send: 0, files: 0 }, role_overrides: { '7': { send: 'deny' } } };
    vi.spyOn(guildApi, 'getChannel').mockResolvedValue({ channel: { ...channel, settings: { permissions: { access } } } } as never);
    vi.spyOn(guildApi, 'getRoles').mockResolvedValue({ roles: [{ id: 7, name: 'Guests', color: '#fff', access_level: 0 }] } as never);
    const update = vi.spyOn(guildApi, 'updateChannel').mockResolvedValue({ channel } as never);
    await act(async () => mounted.root.render(<EditChannelDialog channel={channel as never} manage onClose={() => {}} />));
    const remove = document.querySelector<HTMLButtonElement>('[data-remove-role="7"]')!;
    expect(remove.textContent).toBe('Убрать');
    await act(async () => remove.click());
    expect(document.querySelector('[data-remove-role="7"]')).toBeNull();
    const save = [...document.querySelectorAll<HTMLButtonElement>('button')].find((b) => b.textContent === 'Сохранить')!;
    await act(async () => save.click());
    const body = update.mock.calls[0]![1] as { permissions: { access: { role_overrides: object } } };
    expect(body.permissions.access.role_overrides).toEqual({});
  });
});
