// The message list bench page (built only by bench/message-list.bench.mjs): the real MessageList
// over a seeded conversation, or beside it the reference, a plain list drawn with the same item.
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { flushSync } from 'react-dom';
import { loadDictionaries } from '../../src/shell/i18n/useTranslation';
import { readMessage, type MessageRecord } from '../../src/messaging/records';
import { MessageList } from '../../src/messaging/list/MessageList';
import { MessageItemBody } from '../../src/messaging/list/MessageItem';
import { appendMessages, prependMessages } from '../../src/messaging/messageArrays';

const params = new URLSearchParams(location.search);
const count = Number(params.get('n') || 1000);
const plain = params.get('plain') === '1';
const EXTRA = 5000;

// A small deterministic generator: 50 authors in runs, 5 to 1,500 characters with code, mentions
// and links, a new day every 300 to 800 messages.
let seed = 42;
const rand = () => ((seed = (seed * 1103515245 + 12345) & 0x7fffffff) / 0x7fffffff);
const pick = <T,>(xs: T[]) => xs[Math.floor(rand() * xs.length)];
const WORDS = 'привет как дела сегодня завтра сообщение список строка ответ вопрос ладно хорошо the quick brown fox jumps over lazy dog'.split(' ');
function text(length: number, author: number): string {
  let out = '';
  while (out.length < length) {
    const r = rand();
    if (r < 0.02 && length > 200) out += '\n```js\nfunction go(n) {\n  return n * 2;\n}\n```\n';
    else if (r < 0.05) out += ` <@${(author + 7) % 50 + 1}> `;
    else if (r < 0.07) out += ` https://example.com/page/${Math.floor(rand() * 1000)} `;
    else out += `${pick(WORDS)} `;
  }
  return out.slice(0, length);
}
function generate(total: number): MessageRecord[] {
  const out: MessageRecord[] = [];
  let t = Date.UTC(2024, 0, 1, 8);
  let author = 1;
  let run = 0;
  let nextDay = 300 + Math.floor(rand() * 500);
  for (let i = 1; i <= total; i++) {
    if (run <= 0) {
      author = 1 + Math.floor(rand() * 50);
      run = 1 + Math.floor(rand() * 8);
    }
    run--;
    if (--nextDay <= 0) {
      t += 86_400_000;
      nextDay = 300 + Math.floor(rand() * 500);
    }
    t += 20_000 + Math.floor(rand() * 60_000);
    const length = 5 + Math.floor(rand() ** 3 * 1495);
    out.push(readMessage({ id: i, channel_id: 1, user_id: author, username: `user${author}`, display_name: `User ${author}`, content: text(length, author), created_at: new Date(t).toISOString() })!);
  }
  return out;
}

const all = generate((plain ? 2000 : count) + EXTRA);
let shownFrom = all.length - (plain ? 2000 : count);
const labels = { editedShort: 'изм.', forwardedHeader: 'Переслано', botBadge: 'Бот', cancel: 'Отмена', saveChanges: 'Сохранить', filesSection: 'Файлы' };
let setShown: (m: MessageRecord[]) => void = () => {};
let nextId = all.length + 1;

function App() {
  const [messages, set] = useState(() => all.slice(shownFrom));
  setShown = set;
  if (plain)
    return (
      <div className="plain-list">
        {messages.map((m, i) => (
          <div key={m.id}>
            <MessageItemBody message={m} isConsecutive={messages[i - 1]?.user_id === m.user_id} isNextConsecutive={messages[i + 1]?.user_id === m.user_id} isDirectMessagesMode={false} currentUserId={1} formatDate={() => '10:00'} labels={labels} />
          </div>
        ))}
      </div>
    );
  return <MessageList messages={messages} channelId={1} isDirectMessagesMode={false} currentUserId={1} canLoadMore={false} />;
}

let current = all.slice(shownFrom);
const bench = {
  ready: false,
  prepend(n: number) {
    shownFrom = Math.max(0, shownFrom - n);
    current = prependMessages(current, all.slice(shownFrom, shownFrom + n));
    setShown(current);
  },
  append(): number {
    const last = current[current.length - 1];
    const m = readMessage({ ...last, id: nextId++, content: 'a live message', created_at: new Date(Date.parse(last.created_at!) + 1000).toISOString() })!;
    current = appendMessages(current, [m]);
    // The marks bound the append in a trace, where the bench subtracts the layout and style work
    // nested in it from its script time.
    performance.mark('append-start');
    const started = performance.now();
    flushSync(() => setShown(current));
    const ms = performance.now() - started;
    performance.mark('append-end');
    return ms;
  },
  // Rows measured by one live append (their index read to measure them): the one that changed,
  // where a list re-measuring every mounted row reads them all.
  rowsMeasuredByAppend(): number {
    const measured = new Set<Element>();
    const original = Element.prototype.getAttribute;
    Element.prototype.getAttribute = function (this: Element, name: string) {
      if (name === 'data-index' && this.classList.contains('message-list-row')) measured.add(this);
      return original.call(this, name);
    };
    try {
      bench.append();
    } finally {
      Element.prototype.getAttribute = original;
    }
    return measured.size;
  },
  mountedRows: () => document.querySelectorAll('.message-list-row').length,
};
(window as unknown as { __bench: typeof bench }).__bench = bench;
// The list's texts come from the dictionaries, which load before the first render.
void Promise.all([loadDictionaries('ru'), loadDictionaries('en')]).then(() => {
  createRoot(document.getElementById('root')!).render(<App />);
  requestAnimationFrame(() => requestAnimationFrame(() => (bench.ready = true)));
});
