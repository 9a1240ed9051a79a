// The picker search bench page (built only by bench/expression-search.bench.mjs): the real
// ExpressionPicker in Russian with the Russian and English keyword tables loaded, and beside it, as
// the reference, a bare filter over the same items: a controlled field and a list of at most 120
// buttons, each item's text lower-cased once. `window.__bench.type(which, text)` types `text` one
// character at a time into one of them and answers the time of each keystroke up to its
// layout and up to the next paint.
import { useMemo, useState } from 'react';
import { createRoot } from 'react-dom/client';
import { ExpressionPicker } from '../../src/messaging/expressions/ExpressionPicker';
import { keywordsFor } from '../../src/messaging/expressions/emojiData';
import { builtInSections, FIRST_ITEMS } from '../../src/messaging/expressions/pickerModel';
import '../../src/messaging/expressions/picker.css';

const table = await keywordsFor('ru');
const items = builtInSections((id) => id, table).flatMap((s) => s.items.map((item) => ({ value: item.value, text: `${item.value} ${item.name} ${item.keywords}`.toLowerCase() })));

function Plain() {
  const [query, setQuery] = useState('');
  const shown = useMemo(() => {
    const words = query.toLowerCase().split(/\s+/).filter(Boolean);
    return (words.length ? items.filter((item) => words.every((w) => item.text.includes(w))) : items).slice(0, FIRST_ITEMS);
  }, [query]);
  return (
    <div className="bench-box">
      <input className="bench-plain-search" value={query} onChange={(e) => setQuery(e.target.value)} />
      <div className="bench-plain-list">
        {shown.map((item) => (
          <button key={item.value} type="button">
            {item.value}
          </button>
        ))}
      </div>
    </div>
  );
}

createRoot(document.getElementById('root')!).render(
  <div className="bench-row">
    <div className="bench-box bench-picker">
      <ExpressionPicker onSelect={() => undefined} allowPacks={false} />
    </div>
    <Plain />
  </div>,
);

const painted = () => new Promise<void>((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
const setValue = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value')!.set!;
const field = (which: string) => document.querySelector<HTMLInputElement>(which === 'picker' ? '.bench-picker .expression-picker__search' : '.bench-plain-search')!;

/** Each keystroke's time to its layout (React commits a field's input at once) and to the next paint. */
async function type(which: string, text: string): Promise<{ layout: number[]; paint: number[] }> {
  const input = field(which);
  const layout: number[] = [];
  const paint: number[] = [];
  for (let i = 1; i <= text.length; i += 1) {
    await painted();
    const began = performance.now();
    setValue.call(input, text.slice(0, i));
    input.dispatchEvent(new Event('input', { bubbles: true }));
    void document.body.offsetHeight;
    layout.push(performance.now() - began);
    await painted();
    paint.push(performance.now() - began);
  }
  setValue.call(input, '');
  input.dispatchEvent(new Event('input', { bubbles: true }));
  await painted();
  return { layout, paint };
}

// The picker asks for its tables at the first search; one search here has them in place.
while (!field('picker') || !field('filter')) await painted();
await type('picker', 'сердце');
while (!document.querySelector('.bench-picker .expression-picker__item[title]:not([title="❤️"])')) await painted();
(window as unknown as { __bench: unknown }).__bench = { ready: true, items: items.length, type };
