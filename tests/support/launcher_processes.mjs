// The launcher processes of a real-window test that runs an installed copy of the launcher.
import { readFileSync, readdirSync, readlinkSync } from "node:fs";

/**
 * Live processes (no zombies) running the file `installed` (or what it was before a swap
 * replaced it), each with its pid and its arguments.
 */
export function launchersRunning(installed) {
  const found = [];
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const exe = readlinkSync(`/proc/${pid}/exe`).replace(/ \(deleted\)$/, "");
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      if (exe !== installed || stat.slice(stat.lastIndexOf(")") + 2).startsWith("Z")) continue;
      found.push({ pid: Number(pid), args: readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").slice(1, -1) });
    } catch {
      // ended while listed, or not ours to read
    }
  }
  return found;
}

/** Live children of `parent` whose program is named `name` (the game's java, say). */
export function childrenNamed(parent, name) {
  const found = [];
  for (const pid of readdirSync("/proc").filter((entry) => /^\d+$/.test(entry))) {
    try {
      const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
      const [state, ppid] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      if (state === "Z" || Number(ppid) !== parent) continue;
      if (readlinkSync(`/proc/${pid}/exe`).replace(/ \(deleted\)$/, "").split("/").pop() === name) found.push(Number(pid));
    } catch {
      // ended while listed
    }
  }
  return found;
}
