// CPU of a process and every process below it, from /proc (utime + stime,
// and cutime + cstime for those below it that have ended):
// what a browser costs the machine over all its processes, not only the
// page's main thread.
import { readdirSync, readFileSync } from 'node:fs';

const TicksPerSecond = 100; // USER_HZ on Linux

function processTable() {
  const table = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      // Its own time and that of its children that have ended (and been
      // waited for): a renderer closed between two readings keeps counting.
      const ticks = fields.slice(11, 15).reduce((sum, field) => sum + Number(field), 0);
      table.set(entry, { parent: fields[1], ticks });
    } catch {
      // The process ended while the table was read.
    }
  }
  return table;
}

// Milliseconds of CPU so far of `root` and every process below it.
export function treeCpuMs(root) {
  const table = processTable();
  const below = (pid) => {
    for (let p = pid; p !== undefined && p !== '0'; p = table.get(p)?.parent)
      if (p === String(root)) return true;
    return false;
  };
  let ticks = 0;
  for (const [pid, { ticks: own }] of table) if (below(pid)) ticks += own;
  return (ticks * 1000) / TicksPerSecond;
}
