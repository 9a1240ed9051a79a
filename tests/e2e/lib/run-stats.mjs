// What one end-to-end file started: reference servers, browsers, shells, sign-ins. Each file runs
// in a process of its own; when TUVIMO_E2E_STATS_DIR is set, the counts are written there as the
// process ends, for scripts/test's breakdown of the slowest files.
import { writeFileSync } from 'node:fs';
import { basename, join } from 'node:path';

const counts = { servers: 0, browsers: 0, shells: 0, signIns: 0 };
let registered = false;

export function countStarted(kind) {
  counts[kind] += 1;
  const dir = process.env.TUVIMO_E2E_STATS_DIR;
  if (registered || !dir || !process.argv[1]) return;
  registered = true;
  process.on('exit', () => {
    try {
      writeFileSync(join(dir, `${basename(process.argv[1])}.json`), JSON.stringify(counts));
    } catch {
      // a breakdown line less
    }
  });
}
