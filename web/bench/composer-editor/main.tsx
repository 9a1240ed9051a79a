// The composer editor bench page (built only by bench/composer-editor.bench.mjs): the real
// ComposerEditor holding 4,000 characters with 100 custom emoji tokens, and beside it, as the
// reference, a plain controlled textarea with the same text. `window.__bench.type(which, n)` types
// n characters into one of them and answers the time of each input event, up to its layout.
import { useState } from 'react';
import { createRoot } from 'react-dom/client';
import { ComposerEditor, type ComposerEditorHandle } from '../../src/messaging/composer/ComposerEditor';
import '../../src/messaging/composer/composer.css';

const PIXEL = 'data:image/gif;base64,R0lGODlhAQABAAAAACw=';
const words = 'привет мир как дела сегодня хорошо the quick brown fox jumps over'.split(' ');
const tokens: Record<string, string> = {};
let text = '';
for (let i = 0; text.length < 4000; i += 1) {
  if (i % 5 === 4 && Object.keys(tokens).length < 100) {
    const token = `<:e${i}:${1000 + i}>`;
    tokens[token] = PIXEL;
    text += `${token} `;
  } else text += `${words[i % words.length]}${i % 17 === 16 ? '\n' : ' '}`;
}
const START = text.slice(0, 4000);

function Editor() {
  const [value, setValue] = useState(START);
  return (
    <ComposerEditor
      className="bench-field bench-editor"
      value={value}
      localEmojiImages={tokens}
      onChange={(e: { target: ComposerEditorHandle }) => setValue(e.target.value)}
    />
  );
}

function Plain() {
  const [value, setValue] = useState(START);
  return <textarea className="bench-field bench-plain" value={value} onChange={(e) => setValue(e.target.value)} />;
}

function place(el: HTMLElement) {
  el.focus();
  if (el instanceof HTMLTextAreaElement) {
    const at = Math.floor(el.value.length / 2);
    el.setSelectionRange(at, at);
    return;
  }
  // The caret in the middle of the editor's text.
  const nodes: Text[] = [];
  const walk = document.createTreeWalker(el, NodeFilter.SHOW_TEXT);
  while (walk.nextNode()) nodes.push(walk.currentNode as Text);
  const node = nodes[Math.floor(nodes.length / 2)]!;
  const range = document.createRange();
  range.setStart(node, Math.floor(node.length / 2));
  range.collapse(true);
  const sel = getSelection()!;
  sel.removeAllRanges();
  sel.addRange(range);
}

const nextFrame = () => new Promise((r) => requestAnimationFrame(() => r(null)));

(window as unknown as { __bench: unknown }).__bench = {
  ready: true,
  tokens: Object.keys(tokens).length,
  length: START.length,
  async type(which: 'editor' | 'plain', n: number) {
    const el = document.querySelector<HTMLElement>(which === 'editor' ? '.bench-editor' : '.bench-plain')!;
    place(el);
    const times: number[] = [];
    for (let i = 0; i < n; i += 1) {
      const start = performance.now();
      document.execCommand('insertText', false, i % 10 === 9 ? ' ' : 'а');
      void el.offsetHeight;
      times.push(performance.now() - start);
      if (i % 10 === 0) await nextFrame();
    }
    return times;
  },
};

createRoot(document.getElementById('root')!).render(
  <div className="bench-row">
    <Editor />
    <Plain />
  </div>,
);
