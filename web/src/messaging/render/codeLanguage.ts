// Languages of code blocks: the aliases people type, the languages the highlighter knows, and a
// guess from the code itself for blocks without one. The guess is a list of tests, first match
// wins, ordered so that a distinctive rule runs before a broad one.

const ALIASES: Record<string, string> = {
  js: 'javascript',
  ts: 'typescript',
  py: 'python',
  py3: 'python',
  sh: 'bash',
  shell: 'bash',
  zsh: 'bash',
  pwsh: 'powershell',
  ps1: 'powershell',
  psm1: 'powershell',
  cs: 'csharp',
  dotnet: 'csharp',
  golang: 'go',
  rs: 'rust',
  rb: 'ruby',
  yml: 'yaml',
  md: 'markdown',
  dockerfile: 'docker',
  kt: 'kotlin',
  kts: 'kotlin',
  make: 'makefile',
  cmd: 'batch',
  bat: 'batch',
  'sh-session': 'shell-session',
  shellsession: 'shell-session',
};

export function normalizeLanguage(language: string | null | undefined): string {
  const l = (language ?? '').trim().toLowerCase();
  if (!l) return 'plaintext';
  return ALIASES[l] ?? l;
}

/** Languages highlighted by the built-in highlighter (before normalisation). */
export const HIGHLIGHTED_LANGUAGES: ReadonlySet<string> = new Set(
  (
    'javascript js typescript ts jsx tsx json css scss less html xml markup markdown md yaml yml bash sh shell zsh ' +
    'powershell pwsh ps1 psm1 shell-session sh-session shellsession python py python3 py3 sql csharp cs dotnet go ' +
    'golang rust rs ruby rb docker dockerfile java kotlin kt kts php lua makefile make nginx regex batch cmd bat ' +
    'toml groovy ini'
  ).split(' '),
);

export function isHighlighted(language: string | null | undefined): boolean {
  const l = (language ?? '').trim().toLowerCase();
  return HIGHLIGHTED_LANGUAGES.has(l) || HIGHLIGHTED_LANGUAGES.has(normalizeLanguage(l));
}

const SHEBANG: Array<[RegExp, string]> = [
  [/^(?:bash|sh|zsh|dash|ksh)$/, 'bash'],
  [/^(?:python|python3|py)$/, 'python'],
  [/^(?:node|nodejs)$/, 'javascript'],
  [/^(?:pwsh|powershell)$/, 'powershell'],
  [/^ruby$/, 'ruby'],
  [/^perl$/, 'perl'],
  [/^lua$/, 'lua'],
];

function fromShebang(firstLine: string): string | null {
  const m = /^#!\s*(\S+)(?:\s+(\S+))?/.exec(firstLine);
  if (!m) return null;
  let program = m[1].split('/').pop() ?? '';
  if (program === 'env' && m[2]) program = m[2].split('/').pop() ?? '';
  for (const [test, language] of SHEBANG) if (test.test(program)) return language;
  return null;
}

type Rule = [string, (t: string, head: string) => boolean];
const any = (...patterns: RegExp[]) => (s: string) => patterns.some((p) => p.test(s));

const RULES: Rule[] = [
  [
    'powershell',
    (t) =>
      any(
        /\$env:/i,
        /\b(?:Join-Path|Split-Path|Get-ChildItem|Set-Location|Write-Host|Write-Output|Write-Debug)\b/i,
        /\bparam\s*\(/i,
        /\[string\]/i,
        /\[int\]/i,
        /\.ps1\b/i,
        /\$[A-Za-z_][\w]*\s*=/,
      )(t),
  ],
  ['batch', (t) => any(/^\s*@echo\s/im, /^\s*set\s+\w+=/im, /%\w+%/, /^\s*goto\s/im, /^\s*:[A-Za-z_]\w*\s*$/m)(t)],
  [
    'bash',
    (t) => any(/\b(?:sudo|psql|apt-get|apt|npm|yarn|pnpm|curl|wget|git|docker)\s+[\w-]/i, /\|\s*[A-Za-z_]\w*/, /&&\s*\w/, /;[ \t]*[A-Za-z_]\w*/)(t),
  ],
  ['go', (t) => any(/^\s*package\s+\w+/m, /\bfunc\s+\w+\s*\(/, /^\s*import\s*\(/m)(t)],
  ['rust', (t) => any(/\bfn\s+\w+\s*\(/, /\bimpl\s+\w+/, /\buse\s+std::/, /#\[derive/)(t)],
  ['csharp', (t) => any(/\busing\s+System\./, /\bnamespace\s+\w+/, /\bpublic\s+class\s+\w+/, /\bvoid\s+Main\s*\(/)(t)],
  // Ruby's def and class lines carry no trailing colon; Python's do and are left to its rule.
  [
    'ruby',
    (t) => any(/^\s*def\s+[\w.]+[?!]?\s*(?:\([^)\n]*\))?[ \t]*$/m, /^\s*class\s+[A-Z]\w*(?:\s*<\s*[\w:]+)?[ \t]*$/m, /\brequire\s+['"]/, /\.each\s*\{/)(t),
  ],
  ['php', (t) => /<\?php\s/i.test(t)],
  ['lua', (t) => any(/\blocal\s+\w+\s*=/, /\bfunction\s+[\w.:]+\s*\(/, /^\s*end\s*$/m)(t)],
  ['python', (t) => any(/\bdef\s+\w+\s*\(/, /^\s*class\s+\w+/m, /^\s*import\s+\w/m, /^\s*from\s+[\w.]+\s+import\b/m, /\bif\s+__name__/)(t)],
  [
    'javascript',
    (t) => any(/\b(?:const|let|var)\s+[\w$]+\s*(?::[^=;\n]+)?[=;]/, /=>\s*\{/, /\bfunction\s+\w+\s*\(/, /\bimport\s[^\n]*\sfrom\s+['"]/)(t),
  ],
  ['json', (t) => /^[{[]/.test(t)],
  ['yaml', (_t, head) => any(/^[\w.-]+:\s*$/m, /^\s*-\s+\S/m, /^---\s*$/m)(head)],
  ['toml', (_t, head) => any(/^\[[\w.-]+\]\s*$/m, /^\s*[\w.-]+\s*=\s*["'\d]/m)(head)],
  ['ini', (_t, head) => any(/^\s*\[[^\]\n]+\]/m, /^\s*[\w.-]+\s*=\s*\w/m)(head)],
  ['sql', (t) => any(/\bSELECT\b/i, /\bINSERT\s+INTO\b/i, /\bUPDATE\b[\s\S]*\bSET\b/i, /\bDELETE\s+FROM\b/i, /\bCREATE\s+TABLE\b/i, /\bFROM\s+\w+/i)(t)],
  ['docker', (t) => /^(?:FROM|RUN|COPY|ENTRYPOINT|CMD|WORKDIR|ENV)\s/m.test(t)],
  ['makefile', (t) => any(/^[\w.-]+\s*:\s*[\w. -]*$/m, /^\t/m)(t)],
  ['nginx', (t) => any(/\bserver\s*\{/, /\blocation\s+\//, /\bupstream\s+\w+/)(t)],
  ['markup', (t) => any(/<\?xml\s/, /<\/?[A-Za-z][\w-]*(?:\s[^<>]*)?\/?>/)(t)],
  ['markdown', (t) => any(/^#{1,6}\s+\S/m, /^\s*[-*]\s+\S/m, /\[[^\]\n]+\]\([^)\n]+\)/, /^>/m)(t)],
];

const TYPESCRIPT = [/:\s*[A-Za-z_][\w<>[\]|]*\s*(?:[;,)]|$)/m, /\binterface\s+\w+/, /\btype\s+\w+\s*=/, /<[A-Z]\w*>/];

export function detectLanguage(code: string): string {
  const t = (code ?? '').trim();
  if (!t) return 'plaintext';
  const lines = t.split('\n');
  const shebang = fromShebang(lines[0]);
  if (shebang) return shebang;
  const head = lines.slice(0, 2).join('\n');
  for (const [language, test] of RULES) {
    if (!test(t, head)) continue;
    if (language === 'javascript') return TYPESCRIPT.some((p) => p.test(t)) ? 'typescript' : 'javascript';
    return language;
  }
  return 'plaintext';
}
