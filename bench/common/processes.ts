// What the window benches read of the running application from /proc, and their percentiles.
import { readdirSync, readFileSync, readlinkSync, realpathSync } from "node:fs";

// Clock ticks per second of /proc's CPU times (USER_HZ).
export const kTicksPerSecond = 100;

interface Proc {
  pid: number;
  comm: string;
  ppid: number;
}

function processes(): Proc[] {
  const list: Proc[] = [];
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const stat = readFileSync(`/proc/${name}/stat`, "utf8");
      const close = stat.lastIndexOf(")");
      const comm = stat.slice(stat.indexOf("(") + 1, close);
      const ppid = Number(stat.slice(close + 2).split(" ")[1]);
      list.push({ pid: Number(name), comm, ppid });
    } catch {
      // gone meanwhile
    }
  }
  return list;
}

// The application started by the bench's driver (GANTROVE_AUTOMATION_BIN) and its web processes.
export function appProcesses(): { app: number; web: number[] } {
  const binary = realpathSync(process.env.GANTROVE_AUTOMATION_BIN!);
  const all = processes();
  const app = all.find((p) => {
    try {
      return readlinkSync(`/proc/${p.pid}/exe`) === binary;
    } catch {
      return false;
    }
  });
  if (!app) throw new Error("the application's process was not found");
  const below = new Set([app.pid]);
  for (let grew = true; grew; ) {
    grew = false;
    for (const p of all)
      if (below.has(p.ppid) && !below.has(p.pid)) {
        below.add(p.pid);
        grew = true;
      }
  }
  const web = all.filter((p) => below.has(p.pid) && p.comm.startsWith("WebKitWebProces")).map((p) => p.pid);
  return { app: app.pid, web };
}

// CPU ticks of a process's main thread (user + system).
export function mainThreadTicks(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/task/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return Number(fields[11]) + Number(fields[12]);
}

export function rssMiB(pid: number): number {
  const line = readFileSync(`/proc/${pid}/status`, "utf8").split("\n").find((l) => l.startsWith("VmRSS:"));
  return Number(line?.split(/\s+/)[1] ?? 0) / 1024;
}

// The p-th percentile (nearest rank) of the values; NaN for none.
export function percentile(values: number[], p: number): number {
  if (values.length === 0) return NaN;
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.min(sorted.length - 1, Math.ceil((p / 100) * sorted.length) - 1)]!;
}
