import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { guildApi } from '../api';
import type { GuildRecord } from '../guildEvents';
import { ModalForm } from '../../shell/kit/ModalForm';
import { auditLine, GuildSettingsDialog } from './GuildSettingsDialog';
import { dictionaryText } from '../../shell/api/deps';
import { getCurrentLanguage } from '../../shell/i18n';
import { updateChat } from '../../messaging/openChat';
import { resetGuildStateForTests, updateGuildState } from '../guildStore';
import { mountedRoot } from '../../shell/testing/mountedRoot';

const audit = vi.hoisted(() => ({ live: null as ((entry: Record<string, unknown>) => void) | null }));
vi.mock('../guildSocket', async (real) => ({
  ...(await real<typeof import('../guildSocket')>()),
  setAuditListener: (listener: ((entry: Record<string, unknown>) => void) | null) => void (audit.live = listener),
}));

const guild = { id: 7, name: 'Lab', owner_id: 1 } as unknown as GuildRecord;

beforeEach(() => {
  vi.useFakeTimers();
  vi.spyOn(guildApi, 'getGuild').mockResolvedValue({ id: 7, name: 'Lab' } as never);
  vi.spyOn(guildApi, 'getChannels').mockResolvedValue([] as never);
});
afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
});
const mounted = mountedRoot();

function open(onClose: () => void) {
  mounted.render(<GuildSettingsDialog guild={guild} currentUserId={1} onSave={() => Promise.resolve()} onClose={onClose} />);
}

describe('server settings dialog closing', () => {
  it.each([
    ['Escape', () => window.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }))],
    ['the close button', () => document.querySelector<HTMLButtonElement>('.guild-settings__head .modal-form-close')!.click()],
    ['a close request', () => window.dispatchEvent(new Event('tuvimo_settings_close_requested'))],
  ])('%s fades the dialog for 150 ms, then closes it once', (_how, request) => {
    const onClose = vi.fn();
    open(onClose);
    act(() => vi.advanceTimersByTime(50));
    act(() => {
      request();
      request();
    });
    expect(document.querySelector<HTMLElement>('.app-dialog-backdrop')!.style.opacity).toBe('0');
    act(() => vi.advanceTimersByTime(149));
    expect(onClose).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onClose).toHaveBeenCalledTimes(1);
  });
});

describe('server settings keys', () => {
  const key = (init: KeyboardEventInit) => act(() => void window.dispatchEvent(new KeyboardEvent('keydown', init)));

  it('Ctrl+Enter in another tab saves nothing and keeps the dialog', async () => {
    vi.spyOn(guildApi, 'getRoles').mockResolvedValue({ roles: [] } as never);
    const onSave = vi.fn(() => Promise.resolve());
    const onClose = vi.fn();
    mounted.render(<GuildSettingsDialog guild={guild} currentUserId={1} onSave={onSave} onClose={onClose} />);
    await act(async () => undefined);
    act(() => document.querySelector<HTMLButtonElement>('[data-tab="roles"]')!.click());
    key({ key: 'Enter', ctrlKey: true });
    await act(async () => void vi.advanceTimersByTime(1000));
    expect(onSave).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
    // Back in the general tab the same keys save it.
    act(() => document.querySelector<HTMLButtonElement>('[data-tab="general"]')!.click());
    key({ key: 'Enter', ctrlKey: true });
    await act(async () => undefined);
    expect(onSave).toHaveBeenCalledTimes(1);
  });

  it('Escape in a dialog opened above it closes only that dialog', () => {
    const onClose = vi.fn();
    const onInnerClose = vi.fn();
    act(() =>
      mounted.root.render(
        <>
          <GuildSettingsDialog guild={guild} currentUserId={1} onSave={() => Promise.resolve()} onClose={onClose} />
          <ModalForm title="inner" zIndex={1100} onClose={onInnerClose} />
        </>,
      ),
    );
    key({ key: 'Escape' });
    act(() => vi.advanceTimersByTime(500));
    expect(onInnerClose).toHaveBeenCalledTimes(1);
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe('the bans tab', () => {
  it.each([
    ['a moderator with BAN_MEMBERS', '64', 1],
    ['a member without it', '1', 0],
  ])('%s sees the ban with its date, and the unban button %i times', async (_who, bits, unbans) => {
    updateChat({ userId: 2 });
    updateGuildState({ guilds: [guild], selectedGuildId: 7, permissionsById: { 7: bits } });
    vi.spyOn(guildApi, 'getBans').mockResolvedValue({ bans: [{ user_id: 9, username: 'eve', banned_at: '2024-03-05T10:00:00Z' }] } as never);
    open(() => {});
    act(() => document.querySelector<HTMLButtonElement>('[data-tab="bans"]')!.click());
    await act(async () => undefined);
    const row = document.querySelector('[data-testid="bans-tab"] .guild-admin-item')!;
    expect(row.querySelector('[data-banned-at]')!.textContent).toBe(new Date('2024-03-05T10:00:00Z').toLocaleDateString(getCurrentLanguage()));
    expect(row.querySelectorAll('button')).toHaveLength(unbans);
    resetGuildStateForTests();
  });
});

describe('audit entries', () => {
  it('name the voice action and the time, absolute and relative', () => {
    const now = Date.parse('2024-05-31T12:00:00Z');
    const line = auditLine({ id: 1, action_type: 'member_voice_moderation', actor_username: 'ann', created_at: '2024-05-31T11:55:00Z', details: { action: 'server-mute', target_username: 'bob' } }, now, 'en');
    expect(line).toContain('(5 minutes ago)');
    expect(line).toContain('→ bob');
    expect(line.split(' • ')[1]).toBe(dictionaryText('guilds.serverMute'));
  });
});

describe('the audit tab', () => {
  type Answer = { entries: Record<string, unknown>[] };
  const kick = (id: number, name: string) => ({ id, guild_id: 7, action_type: 'member_kick', target_type: 'member', target_username: name, details: { target_username: name } });
  /** Each audit-log request, answered only when the case says so. */
  function askedPages() {
    const asks: { q: string; answer: (a: Answer) => Promise<void> }[] = [];
    vi.spyOn(guildApi, 'getGuildAuditLog').mockImplementation(((_id: number, params: { q?: string }) =>
      new Promise<Answer>((resolve) => {
        asks.push({ q: params.q ?? '', answer: async (a) => act(async () => resolve(a)) });
      })) as never);
    return asks;
  }
  const shown = () => [...document.querySelectorAll('[data-audit-id]')].map((e) => Number(e.getAttribute('data-audit-id')));
  async function search(text: string) {
    const input = document.querySelector<HTMLInputElement>('[data-testid="audit-tab"] .guild-admin-search')!;
    act(() => {
      Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!.call(input, text);
      input.dispatchEvent(new Event('input', { bubbles: true }));
    });
    act(() => vi.advanceTimersByTime(300));
  }

  it.each([
    ['the search answered after the live entry', [0, 1]],
    ['the unsearched page answered after the search', [1, 0]],
  ])('%s: the tab shows the searched page with the live entry atop it', async (_case, order) => {
    const asks = askedPages();
    open(() => {});
    act(() => document.querySelector<HTMLButtonElement>('[data-tab="audit"]')!.click());
    await search('ann');
    expect(asks.map((a) => a.q)).toEqual(['', 'ann']);
    act(() => audit.live!(kick(12, 'ann')));
    act(() => audit.live!(kick(13, 'bob')));
    const pages: Answer[] = [{ entries: [kick(10, 'bob'), kick(9, 'ann')] }, { entries: [kick(9, 'ann')] }];
    for (const i of order) await asks[i]!.answer(pages[i]!);
    expect(shown()).toEqual([12, 9]);
  });

  it('asks for the page once: an answer, a live entry or a tick does not ask again', async () => {
    const asks = askedPages();
    open(() => {});
    act(() => document.querySelector<HTMLButtonElement>('[data-tab="audit"]')!.click());
    await asks[0]!.answer({ entries: [kick(9, 'ann')] });
    act(() => audit.live!(kick(12, 'ann')));
    act(() => vi.advanceTimersByTime(30_000));
    expect(asks).toHaveLength(1);
    expect(shown()).toEqual([12, 9]);
  });

  it('a live entry the page in flight already lists shows once', async () => {
    const asks = askedPages();
    open(() => {});
    act(() => document.querySelector<HTMLButtonElement>('[data-tab="audit"]')!.click());
    act(() => audit.live!(kick(12, 'ann')));
    await asks[0]!.answer({ entries: [kick(12, 'ann'), kick(9, 'ann')] });
    expect(shown()).toEqual([12, 9]);
  });
});
