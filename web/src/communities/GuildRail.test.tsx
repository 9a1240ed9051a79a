// The rail's loading placeholder stands where the first guild will be: it must leave in the same
// commit the guilds arrive in, or the guilds are drawn one place lower for a frame and then jump
// (a press aimed at a guild then lands on the empty list).
import { act } from 'react';
import { beforeEach, expect, it } from 'vitest';
import { CommunityRail } from './CommunityView';
import { resetGuildStateForTests, updateGuildState } from './guildStore';
import { mountedRoot } from '../shell/testing/mountedRoot';

const mounted = mountedRoot();

beforeEach(() => {
  resetGuildStateForTests();
  localStorage.clear();
});

const isPlaceholder = (n: Node) => n instanceof Element && n.classList.contains('guild-rail__placeholder');
const isGuild = (n: Node) => n instanceof Element && !!(n.matches('.guild-rail__item') && n.querySelector('.guild-rail__guild'));

it('the placeholder leaves in the commit that brings the first guilds, never after them', async () => {
  updateGuildState({ loading: true, guilds: [] });
  await act(async () => mounted.render(<CommunityRail />));
  // The placeholder shows only after a short wait, so a quick answer never flashes it.
  await act(async () => new Promise((r) => setTimeout(r, 200)));
  expect(mounted.container.querySelector('.guild-rail__placeholder'), 'the placeholder during a slow load').not.toBeNull();

  // Every change of the list in order: the guilds' arrival must not come before the placeholder's leaving.
  const events: string[] = [];
  const note = (records: MutationRecord[]) => {
    for (const record of records) {
      if ([...record.removedNodes].some(isPlaceholder)) events.push('placeholder gone');
      if ([...record.addedNodes].some(isGuild)) events.push('guild drawn');
    }
  };
  const observer = new MutationObserver(note);
  observer.observe(mounted.container, { childList: true, subtree: true });
  await act(async () => updateGuildState({ loading: false, guilds: [{ id: 5, name: 'Lab', owner_id: 1, slug: 'lab' }] as never }));
  note(observer.takeRecords());
  observer.disconnect();
  expect(events).toEqual(['placeholder gone', 'guild drawn']);
  expect(mounted.container.querySelector('.guild-rail__placeholder')).toBeNull();
});
