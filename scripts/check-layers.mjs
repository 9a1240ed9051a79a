#!/usr/bin/env node
// Fails when an include or import crosses a layer the wrong way, or a feature file reaches Qt or a
// Linux header directly. Layers, lowest first:
//   native: platform -> framework -> media and features -> app -> main.cpp
//   web:    shell -> messaging -> communities -> calls, capture -> settings
// Import circles are refused too, in web/src and in the reference server: two modules that need
// each other are one module in two files, and their load order decides what each sees. Shared
// types and lookups go in a module of their own instead.
// One process reading every file: the run takes well under a second even on a loaded machine.
// `--self-check` runs only the check of the circle finder itself (a seeded circle must be found).
import { readdirSync, readFileSync, existsSync } from 'node:fs';
import { dirname, join, relative, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = resolve(dirname(fileURLToPath(import.meta.url)), '..');
const problems = [];
const fail = (message) => problems.push(`layer violation: ${message}`);

function walk(dir, keep, out = []) {
  for (const entry of readdirSync(dir, { withFileTypes: true })) {
    const path = join(dir, entry.name);
    if (entry.isDirectory()) walk(path, keep, out);
    else if (keep(entry.name)) out.push(path);
  }
  return out;
}
const posix = (path) => path.split(sep).join('/');

// Native.
const PORTABLE_BANNED = /^(Q[A-Za-z]+|X11\/|pulse\/|enchant|mpg123|turbojpeg|png\.h)/;
const APP_BANNED = /^(Q[A-Za-z]+|X11\/|pulse\/)/;
const FEATURE_BANNED = /^(Q[A-Za-z]+|X11\/|pulse\/|sys\/|linux\/)/;
for (const path of walk(join(root, 'src'), (name) => /\.(h|cpp|inc)$/.test(name))) {
  const rel = posix(relative(join(root, 'src'), path));
  if (rel === 'main.cpp') continue;
  const file = `src/${rel}`;
  const top = rel.split('/')[0];
  for (const match of readFileSync(path, 'utf8').matchAll(/^#include [<"]([^>"]+)/gm)) {
    const inc = match[1];
    const target = inc.split('/')[0];
    if (top === 'platform') {
      if (!rel.startsWith('platform/linux/') && PORTABLE_BANNED.test(inc)) fail(`${file} includes <${inc}> (interfaces and fakes stay portable)`);
      if (/^(framework|app|media)$/.test(target)) fail(`${file} includes ${inc}`);
    } else if (top === 'framework') {
      if (/^(app|media)$/.test(target)) fail(`${file} includes ${inc}`);
    } else if (top === 'app') {
      if (APP_BANNED.test(inc)) fail(`${file} includes <${inc}>`);
    } else {
      // Media and the feature modules.
      if (FEATURE_BANNED.test(inc)) fail(`${file} includes <${inc}>`);
      if (target === 'app') fail(`${file} includes ${inc}`);
    }
  }
}

// Web.
const RANKS = { shell: 0, messaging: 1, communities: 2, calls: 3, capture: 3, settings: 4 };
const rank = (area) => RANKS[area] ?? -1;
const webSrc = join(root, 'web', 'src');
if (existsSync(webSrc)) {
  for (const path of walk(webSrc, (name) => /\.tsx?$/.test(name))) {
    const rel = posix(relative(webSrc, path));
    const area = rel.split('/')[0];
    const mine = rank(area);
    if (mine < 0) continue;
    for (const match of readFileSync(path, 'utf8').matchAll(/(?:from|import\() *['"]([^'"]+)['"]/g)) {
      const spec = match[1];
      if (!spec.startsWith('.')) continue;
      const resolved = posix(relative(webSrc, resolve(dirname(path), spec)));
      const target = resolved.startsWith('..') ? '' : resolved.split('/')[0];
      const theirs = rank(target);
      if (theirs > mine || (theirs === 3 && mine === 3 && target !== area)) fail(`web/src/${rel} imports ${spec}`);
    }
  }
}

// Import circles.
// Circles that stand while their files' owners are busy with them; each is to be broken, not grown.
// A circle not listed fails, and so does a listed one that has gone (take it off the list).
const KNOWN_CIRCLES = [];

const IMPORT = /^\s*(?:import|export)\b[^'";]*?\bfrom\s*['"]([^'"]+)['"]|import\(\s*['"]([^'"]+)['"]\s*\)|^\s*import\s*['"]([^'"]+)['"]/gm;

/** The import circles among `sources` (path -> text), each as its sorted paths; type imports count. */
export function importCircles(sources) {
  const resolveSpec = (from, spec) => {
    const base = posix(join(dirname(from), spec.replace(/\.js$/, '')));
    return [base, `${base}.ts`, `${base}.tsx`, `${base}/index.ts`, `${base}/index.tsx`].find((c) => sources.has(c));
  };
  const edges = new Map();
  for (const [path, text] of sources) {
    const targets = new Set();
    for (const match of text.matchAll(IMPORT)) {
      const spec = match[1] ?? match[2] ?? match[3];
      if (!spec.startsWith('.')) continue;
      const target = resolveSpec(path, spec);
      if (target) targets.add(target);
    }
    edges.set(path, targets);
  }
  // Tarjan's strongly connected components, without recursion (deep import chains).
  const index = new Map();
  const low = new Map();
  const stack = [];
  const onStack = new Set();
  const circles = [];
  let next = 0;
  for (const start of edges.keys()) {
    if (index.has(start)) continue;
    const work = [[start, [...edges.get(start)], 0]];
    index.set(start, next);
    low.set(start, next++);
    stack.push(start);
    onStack.add(start);
    while (work.length > 0) {
      const frame = work[work.length - 1];
      const [node, targets] = frame;
      if (frame[2] < targets.length) {
        const target = targets[frame[2]++];
        if (!index.has(target)) {
          index.set(target, next);
          low.set(target, next++);
          stack.push(target);
          onStack.add(target);
          work.push([target, [...edges.get(target)], 0]);
        } else if (onStack.has(target)) low.set(node, Math.min(low.get(node), index.get(target)));
        continue;
      }
      work.pop();
      if (work.length > 0) {
        const parent = work[work.length - 1][0];
        low.set(parent, Math.min(low.get(parent), low.get(node)));
      }
      if (low.get(node) !== index.get(node)) continue;
      const members = [];
      let member;
      do {
        member = stack.pop();
        onStack.delete(member);
        members.push(member);
      } while (member !== node);
      if (members.length > 1 || edges.get(node).has(node)) circles.push(members.sort());
    }
  }
  return circles;
}

/** The finder's own check: a seeded circle (a type import, a `.js` path, a dynamic and a bare import) is found. */
function selfCheck() {
  const seeded = new Map([
    ['t/a.ts', "import type { B } from './b';\nexport type A = number;"],
    ['t/b.ts', "import { c } from './c.js';\nexport type B = string;"],
    ['t/c.ts', "import './e';\nexport const c = () => import('./a');"],
    ['t/e.ts', "import './c.js';"],
    ['t/d.tsx', "import { c } from './c';\nexport const d = c;"],
  ]);
  const found = importCircles(seeded).map((c) => c.join(' '));
  const clean = importCircles(new Map([...seeded].filter(([path]) => path !== 't/c.ts')));
  const ok = found.length === 1 && found[0] === 't/a.ts t/b.ts t/c.ts t/e.ts' && clean.length === 0;
  if (!ok) problems.push(`import circle check: a seeded circle gave ${JSON.stringify(found)}, its clean twin ${JSON.stringify(clean)}`);
}

selfCheck();
if (!process.argv.includes('--self-check')) {
  const sources = new Map();
  for (const dir of ['web/src', 'tools/reference-server/src']) {
    if (!existsSync(join(root, dir))) continue;
    for (const path of walk(join(root, dir), (name) => /\.tsx?$/.test(name) && !name.endsWith('.d.ts'))) {
      sources.set(posix(relative(root, path)), readFileSync(path, 'utf8'));
    }
  }
  const known = new Set(KNOWN_CIRCLES.map((c) => [...c].sort().join(' ')));
  const found = new Set(importCircles(sources).map((c) => c.join(' ')));
  for (const circle of found) if (!known.has(circle)) problems.push(`import circle: ${circle.split(' ').join(' -> ')}`);
  for (const circle of known) if (!found.has(circle)) problems.push(`import circle gone, take it off KNOWN_CIRCLES: ${circle}`);
}

for (const problem of problems) console.log(problem);
if (problems.length === 0) console.log('layers: clean');
process.exitCode = problems.length === 0 ? 0 : 1;
