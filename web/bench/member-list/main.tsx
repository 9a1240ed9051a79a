// The member list bench page (built only by bench/member-list.bench.mjs): the real MemberList over
// 10,000 members fed by the presence store, or beside it the reference, every entry drawn at once
// with the same row. `window.__bench.statusBurst` feeds live statuses and counts list renders.
import { createRoot } from 'react-dom/client';
import { MemberList, MemberRow } from '../../src/communities/members/MemberList';
import { buildMemberEntries, entryOffsets, type ListMember } from '../../src/communities/members/memberList';
import { usePresence } from '../../src/communities/presence/hooks';
import { getPresence, handleStatusUpdated } from '../../src/communities/presence/presenceStore';
import '../../src/communities/members/members.css';

const params = new URLSearchParams(location.search);
const count = Number(params.get('n') || 10000);
const plain = params.get('plain') === '1';

let seed = 7;
const rand = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
const ROLES = [
  { id: 1, name: 'Admin', color: '#e74c3c', priority: 30 },
  { id: 2, name: 'Mod', color: '#3498db', priority: 20 },
  { id: 3, name: 'Hidden', color: '#999999', priority: 40, display_in_list: false },
];
// Banners are known (null): the bench reads no profiles.
const members: ListMember[] = Array.from({ length: count }, (_, i) => ({
  user_id: i + 1,
  username: `member${i + 1}`,
  display_name: rand() < 0.5 ? `Участник ${i + 1}` : null,
  nickname: rand() < 0.1 ? `Ник ${i + 1}` : null,
  avatar_url: null,
  banner_url: null,
  roles: i < 20 ? [ROLES[0]] : i < 200 ? [ROLES[1]] : rand() < 0.1 ? [ROLES[2]] : [],
  is_bot: rand() < 0.01,
}));
const STATUSES = ['online', 'idle', 'dnd', 'invisible'];
for (const m of members) {
  if (rand() < 0.3) handleStatusUpdated({ user_id: m.user_id, status: STATUSES[Math.floor(rand() * 4)] });
  if (rand() < 0.05) handleStatusUpdated({ user_id: m.user_id, activities: [{ type: 'playing', name: 'Game', started_at: Math.floor(Date.now() / 1000) - 3700 }] });
}

const texts = { online: 'В сети', offline: 'Не в сети', nothingFound: 'Ничего не найдено', noMembers: 'Нет участников', noMembersOnline: 'Нет участников в сети' };
const noop = () => {};

function Virtual() {
  const p = usePresence();
  return <MemberList members={members} search="" ownerId={1} statuses={p.statuses} customStatuses={p.memberCustom} activities={p.activities} onOpenProfile={noop} />;
}

function Plain() {
  const p = usePresence();
  const entries = buildMemberEntries(members, p.statuses, '', texts);
  const offsets = entryOffsets(entries);
  return (
    <div className="plain-list">
      <div style={{ position: 'relative', height: offsets[offsets.length - 1] }}>
        {entries.map((e, i) =>
          e.kind === 'member' ? (
            <MemberRow
              key={e.key}
              member={e.member}
              top={offsets[i]}
              status={p.statuses[String(e.member.user_id)]}
              custom={p.memberCustom[String(e.member.user_id)]}
              activities={p.activities[String(e.member.user_id)]}
              owner={e.member.user_id === 1}
              ownHost={null}
              onOpen={noop}
            />
          ) : (
            <div key={e.key} className="member-list__heading" style={{ top: offsets[i] }}>
              {e.text}
            </div>
          ),
        )}
      </div>
    </div>
  );
}

declare global {
  interface Window {
    __bench?: { ready: boolean; statusBurst: (events: number, spanMs: number) => Promise<{ renders: number; right: boolean }> };
  }
}

const listRenders = () => Number(document.querySelector('.member-list')?.getAttribute('data-render-count') ?? 0);

window.__bench = {
  ready: false,
  // Statuses for 50 members spread over the span; the list should render about once per batch.
  statusBurst: async (events, spanMs) => {
    const before = listRenders();
    const started = performance.now();
    for (let i = 0; i < events; i++) {
      const at = started + (i * spanMs) / events;
      const wait = at - performance.now();
      if (wait > 0) await new Promise((r) => setTimeout(r, wait));
      // Every round of 50 flips each member's status, so every batch changes something.
      handleStatusUpdated({ user_id: 1 + (i % 50), status: Math.floor(i / 50) % 2 ? 'online' : 'dnd' });
    }
    await new Promise((r) => setTimeout(r, 1500));
    const s = getPresence().statuses;
    return { renders: listRenders() - before, right: s['50'] === 'online' && s['1'] === 'online' };
  },
};

createRoot(document.getElementById('root')!).render(<div className="bench-panel">{plain ? <Plain /> : <Virtual />}</div>);
requestAnimationFrame(() => requestAnimationFrame(() => (window.__bench!.ready = true)));
