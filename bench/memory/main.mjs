// Prints the proportional set size (Pss of /proc/PID/smaps_rollup) of the launcher and of every
// process it started (WebKit's web and network processes, and what runs them), and their
// anonymous memory, once the sign-in screen is shown and again after it has stood for a while.
// Each run starts the launcher afresh through WebKitWebDriver against the demo services; the last
// lines give the median of the runs.
//
//   node bench/memory/main.mjs [--runs N] [--settle SECONDS]   (through bench/memory/run.sh)
import { spawn } from "node:child_process";
import { readFileSync, readdirSync, readlinkSync, realpathSync } from "node:fs";
import { startDemoServices } from "../../tests/support/demo_services.mjs";
import { newLauncherSession, request, sleep, startDriver, waitUntil } from "../../tests/support/webdriver.mjs";

const { VELK_LAUNCHER: launcher, VELK_DEMO_SERVER: demoServer, VELK_DEMO_STATE: demoState } = process.env;
const work = process.env.VELK_TEST_WORK;
// A demo build talks to this origin (see VELK_DEMO in the top-level CMakeLists.txt).
const DEMO_PORT = 47443;

function option(name, fallback) {
  const at = process.argv.indexOf(name);
  if (at < 0) return fallback;
  const value = Number(process.argv[at + 1]);
  if (!Number.isInteger(value) || value < 0) throw new Error(`${name} takes a whole number`);
  return value;
}
const runs = Math.max(1, option("--runs", 3));
const settleSeconds = option("--settle", 20);

/** Every live process as { pid, parent, name }. */
function processes() {
  return readdirSync("/proc").flatMap((entry) => {
    if (!/^\d+$/.test(entry)) return [];
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const [state, parent] = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      return state === "Z" ? [] : [{ pid: Number(entry), parent: Number(parent), name }];
    } catch {
      return []; // ended while listed
    }
  });
}

/** The launcher the driver started: its child running the launcher's file. */
function launcherPid(driverPid) {
  const binary = realpathSync(launcher);
  const found = processes().filter((p) => {
    try {
      return p.parent === driverPid && readlinkSync(`/proc/${p.pid}/exe`) === binary;
    } catch {
      return false;
    }
  });
  if (found.length !== 1) throw new Error(`expected one launcher under the driver, found ${found.length}`);
  return found[0].pid;
}

/**
 * Pss and the anonymous memory (heaps and the like, which no other program's runs share) of one
 * process, in KiB; 0 when it ended meanwhile.
 */
function memoryKiB(pid) {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const field = (name) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB$`, "m"))?.[1] ?? 0);
    return { pss: field("Pss"), anonymous: field("Anonymous") };
  } catch {
    return { pss: 0, anonymous: 0 };
  }
}

/** CPU time (user and system) of one process, in clock ticks; 0 when it ended meanwhile. */
function cpuTicks(pid) {
  try {
    const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
    const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
    return Number(fields[11]) + Number(fields[12]); // utime, stime
  } catch {
    return 0;
  }
}
const TICKS_PER_SECOND = 100; // USER_HZ on Linux

/**
 * The launcher and all its descendants: Pss in KiB summed by program name, the total, their
 * anonymous memory and the CPU ticks they have used so far.
 */
function figures(root) {
  const all = processes();
  const tree = [all.find((p) => p.pid === root) ?? { pid: root, name: "velk-launcher" }];
  for (let i = 0; i < tree.length; i++) tree.push(...all.filter((p) => p.parent === tree[i].pid));
  const byName = {};
  let total = 0;
  let anonymous = 0;
  let ticks = 0;
  for (const [index, p] of tree.entries()) {
    const name = index === 0 ? "launcher" : p.name;
    const kib = memoryKiB(p.pid);
    byName[name] = (byName[name] ?? 0) + kib.pss;
    total += kib.pss;
    anonymous += kib.anonymous;
    ticks += cpuTicks(p.pid);
  }
  return { byName, total, anonymous, ticks };
}

const mib = (kib) => (kib / 1024).toFixed(1).padStart(7);
function print(label, { byName, total, anonymous }) {
  const parts = Object.entries(byName).map(([name, kib]) => `${name} ${mib(kib).trim()}`);
  console.log(`${label.padEnd(22)} Pss ${mib(total)} MiB (${parts.join(", ")}), anonymous ${mib(anonymous).trim()} MiB`);
}
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

const { driver, base } = await startDriver(spawn);
let demo;
let status = 0;
try {
  ({ child: demo } = await startDemoServices({
    server: demoServer,
    work,
    port: DEMO_PORT,
    args: ["--state", demoState],
  }));
  const shown = [];
  const settled = [];
  for (let run = 1; run <= runs; run++) {
    const { path: session } = await newLauncherSession(base, launcher);
    const script = (source) => request(base, "POST", `${session}/execute/sync`, { script: source, args: [] });
    await waitUntil(
      "the sign-in screen",
      () =>
        script(`return !!document.querySelector('input[name=identity]') && document.fonts.status === 'loaded'
          && [...document.images].every((i) => i.complete)`),
      120_000,
    );
    const root = launcherPid(driver.pid);
    shown.push(figures(root));
    print(`run ${run}, shown`, shown.at(-1));
    if (settleSeconds > 0) {
      await sleep(settleSeconds * 1000);
      settled.push(figures(root));
      print(`run ${run}, after ${settleSeconds} s`, settled.at(-1));
      const idleCpu = (settled.at(-1).ticks - shown.at(-1).ticks) / TICKS_PER_SECOND;
      console.log(`${"".padEnd(22)} CPU while it stood: ${idleCpu.toFixed(2)} s`);
    }
    await request(base, "DELETE", session).catch((error) => {
      // The launcher quits with its main window, before the driver hears that the window closed.
      if (!error.message.includes('"no such window"')) throw error;
    });
    await waitUntil("the launcher to end", () => !processes().some((p) => p.pid === root), 30_000);
  }
  const summary = (label, all) =>
    console.log(
      `median of ${runs}, ${label}: Pss ${mib(median(all.map((f) => f.total)))} MiB, anonymous ` +
        `${mib(median(all.map((f) => f.anonymous))).trim()} MiB`,
    );
  summary("shown", shown);
  if (settled.length) summary(`after ${settleSeconds} s`, settled);
} catch (error) {
  console.error(String(error?.stack ?? error));
  status = 1;
} finally {
  driver.kill();
  demo?.kill();
}
process.exit(status);
