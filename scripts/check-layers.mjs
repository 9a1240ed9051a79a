#!/usr/bin/env node
// Fails when an include or import crosses a layer the wrong way, or a feature file reaches Qt or a
// Linux header directly. Layers, lowest first:
//   native: platform -> framework -> media and features -> app -> main.cpp
//   web:    shell -> messaging -> communities -> calls, capture -> settings
// One process reading every file: the run takes well under a second even on a loaded machine.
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

for (const problem of problems) console.log(problem);
if (problems.length === 0) console.log('layers: clean');
process.exitCode = problems.length === 0 ? 0 : 1;
