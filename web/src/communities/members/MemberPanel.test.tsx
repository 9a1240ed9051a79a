import { act } from 'react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { updateChat } from '../../messaging/openChat';
import { dictionaryText } from '../../shell/api/deps';
import { resetGuildStateForTests, updateGuildState } from '../guildStore';
import { handleStatusUpdated, mergeStatuses, resetPresenceForTests } from '../presence/presenceStore';
import * as presence from '../presence/presenceStore';
import { MemberPanel, MemberPanelToggle } from './MemberPanel';
import { mountedRoot } from '../../shell/testing/mountedRoot';

const PNG = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==';

beforeEach(() => {
  resetGuildStateForTests();
  resetPresenceForTests();
  vi.spyOn(presence, 'loadPresence').mockResolvedValue(undefined as never);
});
afterEach(() => {
  vi.restoreAllMocks();
});
const mounted = mountedRoot();

/** Guild 5 with channel 50 open and member ann, drawn as the chat view draws it: the toggle in the chat's header, the panel in its own column. */
function showPanel(channel: Record<string, unknown> = {}, member: Record<string, unknown> = {}): void {
  updateChat({ userId: 1, guildId: 5, channelId: 50 });
  updateGuildState({
    guilds: [{ id: 5, name: 'Lab', owner_id: 1 }],
    selectedGuildId: 5,
    channels: [{ id: 50, guild_id: 5, name: 'general', type: 'text', category_id: null, position: 0, ...channel }],
    members: [{ user_id: 2, username: 'ann', roles: [], ...member } as never],
  });
  act(() =>
    mounted.root.render(
      <>
        <MemberPanelToggle />
        <MemberPanel />
      </>,
    ),
  );
  // The panel's open state lives for the page: open it unless an earlier case left it open.
  const toggle = mounted.container.querySelector<HTMLButtonElement>('.member-panel__toggle')!;
  if (toggle.getAttribute('aria-pressed') !== 'true') act(() => toggle.click());
}

describe('member panel rows', () => {
  it.each([
    ['a window icon shows as a picture', PNG, { img: PNG, text: '' }],
    ['an emoji mark shows as text', '🎮', { img: null, text: '🎮' }],
    ['no icon shows the unknown mark', '', { img: null, text: '?' }],
    ['text that only looks like a picture address stays text', 'data:text/html;base64,PHNjcmlwdD4=', { img: null, text: 'data:text/html;base64,PHNjcmlwdD4=' }],
  ])('%s', (_case, icon, want) => {
    act(() => handleStatusUpdated({ user_id: 2, activities: [{ type: 'playing', name: 'Factorio', icon }] }));
    act(() => mergeStatuses({ '2': 'online' }));
    showPanel();
    const line = mounted.container.querySelector('.member-row__activity')!;
    expect(line.textContent).toContain('Factorio');
    const img = line.querySelector('img');
    expect(img?.getAttribute('src') ?? null).toBe(want.img);
    expect(line.querySelector('.member-row__activity-icon')!.textContent).toBe(want.text);
    expect(line.textContent).not.toContain('base64,iVBOR');
  });
});

describe('member panel heading', () => {
  it.each([
    ['the description above the members', { description: 'Rules and news', topic: 'Chat' }, 'Rules and news'],
    ['the topic when there is no description', { description: '  ', topic: 'Weekly sync' }, 'Weekly sync'],
    ['nothing for a channel that says nothing', { description: null, topic: null }, null],
  ])('%s', (_case, about, want) => {
    showPanel(about);
    expect(mounted.container.querySelector('.member-panel .member-row')).not.toBeNull();
    expect(mounted.container.querySelector('[data-testid="channel-about"]')?.textContent ?? null).toBe(want);
  });
});

describe('member panel bot marks', () => {
  it.each([
    ['a bot shows the bot mark in the interface language', { is_bot: true }, { check: '', title: null }],
    ['an official bot adds the check mark, titled', { is_bot: true, bot_official: true }, { check: '✓ ', title: 'app.officialBot' }],
    ['a person shows none', {}, null],
  ] as const)('%s', (_case, marks, want) => {
    showPanel({}, marks);
    const badge = mounted.container.querySelector('.member-row__bot');
    if (!want) return void expect(badge).toBeNull();
    expect(badge!.textContent).toBe(`${want.check}${dictionaryText('app.botBadge')}`);
    expect(badge!.getAttribute('title')).toBe(want.title && dictionaryText(want.title));
  });
});
