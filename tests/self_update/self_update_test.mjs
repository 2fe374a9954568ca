// The real launcher, installed in a folder of the test's own, updates itself against the demo
// services with nobody at the keyboard: its page checks for an update and installs the newer one
// by itself; the staged copy swaps itself in, where every hard link is refused, and starts the new
// launcher in clean-up mode, which removes the staged copy and the backup and runs on.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import {
  chmodSync,
  copyFileSync,
  createWriteStream,
  existsSync,
  mkdirSync,
  readFileSync,
  readdirSync,
  statSync,
  writeFileSync,
} from "node:fs";
import { createHash } from "node:crypto";
import { dirname, join } from "node:path";
import { startDemoServices } from "../support/demo_services.mjs";
import { launchersRunning as runningCopies } from "../support/launcher_processes.mjs";
import { runCheck } from "../support/report.mjs";
import { sleep, waitUntil } from "../support/webdriver.mjs";

const { VELK_LAUNCHER: launcher, VELK_DEMO_SERVER: demoServer, VELK_DEMO_STATE: demoState } = process.env;
const refuseLink = process.env.VELK_REFUSE_LINK;
const work = process.env.VELK_TEST_WORK;
// A demo build talks to this origin (see VELK_DEMO in the top-level CMakeLists.txt).
const DEMO_PORT = 47443;
const dataDir = join(work, "data", "ru.zorvek.launcher");
const installed = join(work, "opt", "velk", "velk-launcher");
const newBinary = join(work, "update", "velk-launcher");
const refusals = join(work, "refused-links");
const RECORD = "/updates/portable-linux-x86_64.json";

const sha256 = (path) => createHash("sha256").update(readFileSync(path)).digest("hex");

/** Starts the demo services with a newer update and resolves once they print "ready". */
async function startUpdateDemoServices() {
  let requests = "";
  const { child, printed } = await startDemoServices({
    server: demoServer,
    work,
    port: DEMO_PORT,
    args: ["--state", demoState, "--newer-update", "--update-binary", newBinary],
    onStderr: (chunk) => (requests += chunk),
  });
  const version = /update record (\S+), until it is downloaded once/.exec(printed)?.[1];
  assert.ok(version, printed);
  // The requests answered so far whose target starts with `path`, as "STATUS METHOD TARGET".
  const answered = (path) =>
    requests
      .split("\n")
      .map((line) => line.replace(/^velk-demo-server: /, ""))
      .filter((line) => line.split(" ")[2]?.startsWith(path));
  return { child, version, answered };
}

const launchersRunning = () => runningCopies(installed);

const results = { passed: 0, failed: 0 };
async function check(name, body) {
  const { passed, error } = await runCheck(results, name, body);
  if (!passed) throw error; // each step builds on the one before
}

// The installed launcher, and the update: the same build with a few bytes more at its end.
mkdirSync(dirname(installed), { recursive: true });
copyFileSync(launcher, installed);
chmodSync(installed, 0o755);
mkdirSync(dirname(newBinary), { recursive: true });
writeFileSync(newBinary, Buffer.concat([readFileSync(launcher), Buffer.from("\nVELK-SELF-UPDATE-TEST\n")]));
const oldDigest = sha256(installed);
const newDigest = sha256(newBinary);

let demo;
try {
  demo = await startUpdateDemoServices();
  const launcherLog = createWriteStream(join(work, "launcher.log"));
  await new Promise((resolve) => launcherLog.on("open", resolve));

  await check("the installed launcher finds the update, downloads it once and hands over", async () => {
    // Every process of the update inherits this environment: links are refused for all of them.
    const env = { ...process.env, LD_PRELOAD: refuseLink, VELK_TEST_REPORT: refusals };
    const first = spawn(installed, [], { stdio: ["ignore", launcherLog, launcherLog], env });
    const firstExit = new Promise((resolve) => first.on("exit", (code, signal) => resolve({ code, signal })));
    const ended = await Promise.race([firstExit, sleep(180_000).then(() => "still running")]);
    assert.deepEqual(ended, { code: 0, signal: null });
    const download = `/files/update/velk-launcher-${demo.version}`;
    await waitUntil("the download's log line", () => demo.answered(download).length > 0, 10_000);
    assert.deepEqual(demo.answered(download), [`200 GET ${download}`]);
  });

  await check("the new launcher runs from the installed path in clean-up mode", async () => {
    await waitUntil("the new launcher", () =>
      launchersRunning().some((p) => p.args[0] === "--cleanup-portable-update"),
    );
    const running = launchersRunning();
    assert.equal(running.length, 1, JSON.stringify(running));
    const staged = join(dataDir, "updates", `VELK-Launcher-${demo.version}.velk-update`);
    assert.deepEqual(running[0].args, ["--cleanup-portable-update", staged, `${installed}.velk-backup`]);
    assert.equal(sha256(installed), newDigest);
    assert.notEqual(newDigest, oldDigest);
    assert.equal(statSync(installed).mode & 0o777, 0o755);
  });

  await check("the backup was a copy: the hard link was asked for and refused", async () => {
    assert.ok(readFileSync(refusals, "utf8").split("\n").includes(`refused link ${installed}.velk-backup`));
  });

  await check("its clean-up leaves nothing of the update behind", async () => {
    const leftovers = () => [
      ...readdirSync(dirname(installed)).filter((name) => name !== "velk-launcher"),
      ...(existsSync(join(dataDir, "updates")) ? readdirSync(join(dataDir, "updates")) : []),
    ];
    await waitUntil("the clean-up", () => leftovers().length === 0, 30_000);
  });

  await check("the new launcher checks again and installs nothing more", async () => {
    // Its own check: the demo services publish the newer record only until it is downloaded once.
    await waitUntil("the new launcher's update check", () => demo.answered(RECORD).length >= 2);
    await waitUntil("the new launcher's start-up line", () => {
      const log = readFileSync(join(dataDir, "logs", "velk-launcher-diagnostic.log"), "utf8");
      return log.split("\n").filter((line) => line.includes("[VL-APP-001] phase=start")).length === 2;
    });
    assert.equal(demo.answered("/files/update/").length, 1);
    const log = readFileSync(join(dataDir, "logs", "velk-launcher-diagnostic.log"), "utf8");
    assert.ok(!log.includes("[VL-UPD-190]"), log);
    assert.equal(launchersRunning().length, 1);
  });
} catch (error) {
  if (results.failed === 0) {
    results.failed++;
    console.log(`not ok - setup\n  ${error?.stack ?? error}`);
  }
} finally {
  // The launchers of the update run in sessions of their own: ended by their ids.
  for (const { pid } of launchersRunning()) {
    try {
      process.kill(pid, "SIGTERM");
    } catch {
      // already gone
    }
  }
  demo?.child.kill("SIGTERM");
}
console.log(`${results.passed} passed, ${results.failed} failed`);
process.exit(results.failed === 0 && results.passed > 0 ? 0 : 1);
