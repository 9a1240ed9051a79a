// The conversation list bench page (built only by bench/user-list.bench.mjs): the real UserList
// over a seeded directory of direct chats. `window.__bench.update` times one new last message (as
// the live path stores it, rendered at once); `window.__bench.plainSort` times the reference, a
// plain sort of the same rows by the list's order with a cached Intl.Collator.
import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import { getChat, updateChat, type DirectEntry } from '../../src/messaging/openChat';
import type { LastMessagePreview } from '../../src/messaging/seams';
import { UserList } from '../../src/messaging/UserList';
import '../../src/messaging/chatView.css';

const params = new URLSearchParams(location.search);
const count = Number(params.get('n') || 10000);

let seed = 19;
const rand = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
const WORDS = 'привет как дела сегодня завтра встреча файл ссылка ответ хорошо the quick brown fox jumps'.split(' ');
const line = () => Array.from({ length: 3 + Math.floor(rand() * 12) }, () => WORDS[Math.floor(rand() * WORDS.length)]).join(' ');
const started = Date.UTC(2026, 0, 1);

const directs: DirectEntry[] = [];
const previews: Record<string, LastMessagePreview | null> = {};
for (let i = 0; i < count; i++) {
  const userId = i + 2;
  const channelId = 10_000 + i;
  directs.push({ channelId, userId, userName: rand() < 0.5 ? `Собеседник ${userId}` : `user${userId}`, userAvatar: null });
  if (rand() < 0.9) previews[String(channelId)] = { content: rand() < 0.1 ? `<@${userId}> ${line()}` : line(), created_at: new Date(started + Math.floor(rand() * 300 * 86_400_000)).toISOString(), user_id: userId };
}
updateChat({ userId: 1, directs, previews });

// The reference: the same rows sorted plainly (pinned rows aside, none here), times parsed in
// every comparison, names by one cached collator.
interface PlainRow {
  name: string;
  last: LastMessagePreview | null;
}
const collator = new Intl.Collator(undefined, { sensitivity: 'base' });
const plainCompare = (a: PlainRow, b: PlainRow) => {
  if (!!a.last !== !!b.last) return a.last ? -1 : 1;
  if (a.last && b.last) {
    const diff = Date.parse(b.last.created_at) - Date.parse(a.last.created_at);
    if (diff) return diff;
  }
  return collator.compare(a.name, b.name);
};

let clock = started + 301 * 86_400_000;

declare global {
  interface Window {
    __bench?: { ready: boolean; rowHeight: () => number; update: () => number; plainSort: () => number };
  }
}

window.__bench = {
  ready: false,
  rowHeight: () => (document.querySelector('.user-list__rows > li:not(.user-list__spacer)') as HTMLElement | null)?.offsetHeight ?? 0,
  // A chat somewhere in the list gets a newer message and moves to the top.
  update: () => {
    const d = directs[Math.floor(rand() * directs.length)]!;
    const preview: LastMessagePreview = { content: line(), created_at: new Date((clock += 1000)).toISOString(), user_id: d.userId };
    const t0 = performance.now();
    flushSync(() => updateChat((s) => ({ previews: { ...s.previews, [String(d.channelId)]: preview } })));
    return performance.now() - t0;
  },
  plainSort: () => {
    const s = getChat();
    const rows: PlainRow[] = s.directs.map((d) => ({ name: d.userName, last: s.previews[String(d.channelId)] ?? null }));
    const t0 = performance.now();
    rows.sort(plainCompare);
    return performance.now() - t0;
  },
};

createRoot(document.getElementById('root')!).render(
  <div className="bench-panel">
    <UserList />
  </div>,
);
requestAnimationFrame(() => requestAnimationFrame(() => (window.__bench!.ready = true)));
