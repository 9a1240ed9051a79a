// CPU use and process trees read from /proc, for the benchmarks that time real processes.
import { readFileSync, readdirSync } from 'node:fs';

/** Clock ticks a second of /proc/<pid>/stat. */
export const HZ = 100;

/** User and system ticks of a process, or of one of its threads; 0 once it is gone. */
export function cpuTicks(pid, tid = null) {
  try {
    const path = tid === null ? `/proc/${pid}/stat` : `/proc/${pid}/task/${tid}/stat`;
    const fields = readFileSync(path, 'utf8').split(') ')[1].split(' ');
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return 0;
  }
}

/** Every process below `pid`, children before their own children. */
export function descendants(pid) {
  let children = '';
  try {
    for (const task of readdirSync(`/proc/${pid}/task`)) children += ` ${readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8')}`;
  } catch { /* gone */ }
  return children.split(' ').filter(Boolean).flatMap((child) => [Number(child), ...descendants(Number(child))]);
}

/** Each thread of a process: its name and its user and system ticks so far, by thread id. */
export function threadTicks(pid) {
  const threads = new Map();
  let tids = [];
  try { tids = readdirSync(`/proc/${pid}/task`); } catch { return threads; }
  for (const tid of tids) {
    try {
      const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, 'utf8');
      const name = stat.slice(stat.indexOf('(') + 1, stat.lastIndexOf(')'));
      const fields = stat.slice(stat.lastIndexOf(') ') + 2).split(' ');
      threads.set(tid, { name, ticks: Number(fields[11]) + Number(fields[12]) });
    } catch { /* ended */ }
  }
  return threads;
}
