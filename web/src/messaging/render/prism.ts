// The code highlighter: Prism with its core languages, every further language imported on first
// use, and a dark theme as a plain style sheet. Prism's output is escaped HTML; nothing else of a
// message is ever set as HTML.
import type PrismType from 'prismjs';

type PrismGlobal = typeof PrismType;

const GRAMMAR: Record<string, string> = { html: 'markup', xml: 'markup', python3: 'python', js: 'javascript' };

const LOADERS: Record<string, () => Promise<unknown>> = {
  'typescript': () => import('prismjs/components/prism-typescript'),
  'jsx': () => import('prismjs/components/prism-jsx'),
  'tsx': () => import('prismjs/components/prism-tsx'),
  'json': () => import('prismjs/components/prism-json'),
  'scss': () => import('prismjs/components/prism-scss'),
  'less': () => import('prismjs/components/prism-less'),
  'markdown': () => import('prismjs/components/prism-markdown'),
  'yaml': () => import('prismjs/components/prism-yaml'),
  'bash': () => import('prismjs/components/prism-bash'),
  'powershell': () => import('prismjs/components/prism-powershell'),
  'shell-session': () => import('prismjs/components/prism-shell-session'),
  'python': () => import('prismjs/components/prism-python'),
  'sql': () => import('prismjs/components/prism-sql'),
  'csharp': () => import('prismjs/components/prism-csharp'),
  'go': () => import('prismjs/components/prism-go'),
  'rust': () => import('prismjs/components/prism-rust'),
  'ruby': () => import('prismjs/components/prism-ruby'),
  'docker': () => import('prismjs/components/prism-docker'),
  'java': () => import('prismjs/components/prism-java'),
  'kotlin': () => import('prismjs/components/prism-kotlin'),
  'php': () => import('prismjs/components/prism-php'),
  'markup-templating': () => import('prismjs/components/prism-markup-templating'),
  'lua': () => import('prismjs/components/prism-lua'),
  'makefile': () => import('prismjs/components/prism-makefile'),
  'nginx': () => import('prismjs/components/prism-nginx'),
  'regex': () => import('prismjs/components/prism-regex'),
  'batch': () => import('prismjs/components/prism-batch'),
  'toml': () => import('prismjs/components/prism-toml'),
  'groovy': () => import('prismjs/components/prism-groovy'),
  'ini': () => import('prismjs/components/prism-ini'),
};

const REQUIRES: Record<string, string[]> = {
  'tsx': ['jsx', 'typescript'],
  'shell-session': ['bash'],
  'php': ['markup-templating'],
};

let prism: Promise<PrismGlobal> | null = null;
const languages = new Map<string, Promise<void>>();

function loadPrism(): Promise<PrismGlobal> {
  if (!prism) {
    // Prism highlights the whole page on load unless told it is driven by hand.
    const w = globalThis as unknown as { Prism?: { manual?: boolean; disableWorkerMessageHandler?: boolean } };
    w.Prism = { ...(w.Prism ?? {}), manual: true, disableWorkerMessageHandler: true };
    prism = Promise.all([import('prismjs'), import('prismjs/themes/prism-tomorrow.css')]).then(([m]) => {
      const loaded = ((m as { default?: PrismGlobal }).default ?? m) as PrismGlobal;
      (globalThis as unknown as { Prism: PrismGlobal }).Prism = loaded;
      return loaded;
    });
    prism.catch(() => {
      prism = null;
    });
  }
  return prism;
}

async function loadLanguage(id: string): Promise<void> {
  let done = languages.get(id);
  if (!done) {
    done = (async () => {
      for (const dep of REQUIRES[id] ?? []) await loadLanguage(dep);
      await LOADERS[id]?.();
    })();
    languages.set(id, done);
    done.catch(() => languages.delete(id));
  }
  return done;
}

export const grammarId = (language: string) => GRAMMAR[language] ?? language;

// The latest highlights, so a code block drawn again (a row scrolled back into the list, the same
// snippet in another message) shows its colours at once instead of plain first.
const HIGHLIGHTS_KEPT = 200;
const highlights = new Map<string, string>();
const highlightKey = (code: string, language: string) => `${grammarId(language)}\n${code}`;

/** The highlighted HTML this code already got, if it is among the latest. */
export function highlightedBefore(code: string, language: string): string | undefined {
  return highlights.get(highlightKey(code, language));
}

/** Prism's highlighted HTML of the code, or null when the language cannot be highlighted. */
export async function highlightCode(code: string, language: string): Promise<string | null> {
  const id = grammarId(language);
  const Prism = await loadPrism();
  if (!Prism.languages[id]) await loadLanguage(id);
  const grammar = Prism.languages[id];
  if (!grammar) return null;
  const html = Prism.highlight(code, grammar, id);
  const key = highlightKey(code, language);
  highlights.delete(key);
  highlights.set(key, html);
  if (highlights.size > HIGHLIGHTS_KEPT) highlights.delete(highlights.keys().next().value!);
  return html;
}
