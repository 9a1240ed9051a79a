#!/usr/bin/env node
// The end-to-end layers' slowest files, as scripts/test prints them: each file's time, its tests,
// and what it started (reference servers, browsers, shells, sign-ins through the screen).
//   node scripts/e2e-file-times.mjs LOGS_DIR LAYER… [--top N]
import { existsSync, readFileSync } from 'node:fs';
import { basename, join, relative } from 'node:path';

const args = process.argv.slice(2);
const topAt = args.indexOf('--top');
const top = topAt >= 0 ? Number(args.splice(topAt, 2)[1]) : 8;
const [logs, ...layers] = args;

for (const layer of layers) {
  const path = join(logs, `e2e-${layer}.files`);
  if (!existsSync(path)) continue;
  const rows = readFileSync(path, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((line) => {
      const [seconds, pass, fail, ...file] = line.split(' ');
      const name = file.join(' ');
      const statsPath = join(logs, 'e2e-stats', `${basename(name)}.json`);
      const stats = existsSync(statsPath) ? JSON.parse(readFileSync(statsPath, 'utf8')) : null;
      return { seconds: Number(seconds), pass, fail, name: relative(process.cwd(), name), stats };
    })
    .sort((a, b) => b.seconds - a.seconds);
  const total = rows.reduce((s, r) => s + r.seconds, 0);
  console.log(`slowest files of e2e-${layer} (${rows.length} files, ${Math.round(total)} s of file time in all):`);
  for (const r of rows.slice(0, top)) {
    const s = r.stats;
    const started = s ? `, ${s.servers} server(s), ${s.browsers} browser(s), ${s.shells} shell(s), ${s.signIns} sign-in(s)` : '';
    console.log(`  ${r.seconds.toFixed(1).padStart(6)} s  ${r.pass} passed, ${r.fail} failed${started}  ${r.name}`);
  }
}
