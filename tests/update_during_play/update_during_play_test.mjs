// A launcher update that arrives while the player plays, in the real window against the demo
// services: the installed launcher starts downloading a newer one as it opens; the player signs in
// and presses play while the download is held open; the download ends while the game is being
// prepared; the launcher says that the update waits, keeps the game's output and watch until the
// game has ended by itself, and only then swaps itself and starts the new launcher.
import assert from "node:assert/strict";
import { spawn } from "node:child_process";
import { chmodSync, copyFileSync, existsSync, mkdirSync, readFileSync, readdirSync, statSync, writeFileSync } from "node:fs";
import { createHash } from "node:crypto";
import { dirname, join } from "node:path";
import { startDemoServices } from "../support/demo_services.mjs";
import { childrenNamed, launchersRunning as runningCopies } from "../support/launcher_processes.mjs";
import { runCheck } from "../support/report.mjs";
import { newLauncherSession, request, startDriver, waitUntil } from "../support/webdriver.mjs";

const { VELK_LAUNCHER: launcher, VELK_DEMO_SERVER: demoServer, VELK_DEMO_STATE: demoState } = process.env;
const work = process.env.VELK_TEST_WORK;
// A demo build talks to this origin (see VELK_DEMO in the top-level CMakeLists.txt).
const DEMO_PORT = 47443;
// Long enough for the checks made while the game runs.
const GAME_SECONDS = 15;
const dataDir = join(work, "data", "ru.zorvek.launcher");
const installed = join(work, "opt", "velk", "velk-launcher");
const newBinary = join(work, "update", "velk-launcher");
// The demo services send the second half of the new launcher once this file exists.
const gate = join(work, "update-gate");
const ELEMENT = "element-6066-11e4-a52e-4f735466cecf";

const sha256 = (path) => createHash("sha256").update(readFileSync(path)).digest("hex");
const launchersRunning = () => runningCopies(installed);
const updating = () => launchersRunning().filter((p) => p.args.some((a) => a.endsWith("-portable-update")));

// The steps, in order; each builds on the one before, so the first that fails ends the run.
const results = { passed: 0, failed: 0 };
async function check(name, body) {
  const { passed, error } = await runCheck(results, name, body);
  if (!passed) throw error;
}

// The installed launcher, and the update: the same build with a few bytes more at its end.
mkdirSync(dirname(installed), { recursive: true });
copyFileSync(launcher, installed);
chmodSync(installed, 0o755);
mkdirSync(dirname(newBinary), { recursive: true });
writeFileSync(newBinary, Buffer.concat([readFileSync(launcher), Buffer.from("\nVELK-UPDATE-DURING-PLAY\n")]));
const oldDigest = sha256(installed);
const newDigest = sha256(newBinary);

const { driver, base } = await startDriver(spawn);
let demo;
let requests = "";
try {
  let version;
  await check("the demo services publish a newer launcher behind a gate", async () => {
    const started = await startDemoServices({
      server: demoServer,
      work,
      port: DEMO_PORT,
      args: ["--state", demoState, "--game-seconds", String(GAME_SECONDS), "--newer-update"]
        .concat(["--update-binary", newBinary, "--update-gate", gate]),
      onStderr: (chunk) => (requests += chunk),
    });
    demo = started.child;
    version = /update record (\S+), until it is downloaded once/.exec(started.printed)?.[1];
    assert.ok(version, started.printed);
  });
  const download = () => `/files/update/velk-launcher-${version}`;
  // The answered requests (logged once sent whole) for the new launcher.
  const downloadsAnswered = () =>
    requests.split("\n").filter((line) => line.split(" ")[3]?.startsWith(download()));

  const { path: session } = await newLauncherSession(base, installed);
  const script = (source, args = []) => request(base, "POST", `${session}/execute/sync`, { script: source, args });
  const waitFor = async (source, what, seconds = 60) =>
    waitUntil(what, () => script(source), seconds * 1000);
  const find = async (css) => {
    const found = await request(base, "POST", `${session}/element`, { using: "css selector", value: css });
    if (!found?.[ELEMENT]) throw new Error(`no element for ${css}`);
    return found[ELEMENT];
  };
  const click = async (css) => request(base, "POST", `${session}/element/${await find(css)}/click`, {});
  const type = async (css, text) => request(base, "POST", `${session}/element/${await find(css)}/value`, { text });
  const events = () => script("return window.__updateEvents.map((e) => e.event)");

  await check("the player signs in while the update downloads", async () => {
    await waitFor("return !!document.querySelector('input[name=identity]')", "the sign-in form", 120);
    await script(`window.__updateEvents = [];
      window.__VELK_IPC__.subscribe((event, payload) => window.__updateEvents.push({ event, payload }));
      return true;`);
    await type("input[name=identity]", "steve");
    await click("button[type=submit]");
    await waitFor("return !!document.querySelector('input[name=password]')", "the password field");
    await type("input[name=password]", "demo-password");
    await click("button[type=submit]");
    await waitFor("return document.querySelector('.launch-actions .play')?.textContent === 'ИГРАТЬ'", "play", 60);
    // The first half is in the partial file; the rest waits behind the gate.
    const partial = join(dataDir, "updates", `VELK-Launcher-${version}.velk-update.partial`);
    const half = Math.floor(statSync(newBinary).size / 2);
    await waitUntil("the first half of the download", () => existsSync(partial) && statSync(partial).size >= half);
    assert.deepEqual(downloadsAnswered(), [], "the download is still under way");
  });

  await check("play is pressed during the download, which then ends while the game is prepared", async () => {
    await script("window.__updateEvents.length = 0; return true");
    await click(".launch-actions .play");
    await waitFor("return window.__updateEvents.some((e) => e.event === 'launcher-progress')", "the preparation");
    writeFileSync(gate, "");
    await waitUntil("the whole download", () => downloadsAnswered().length === 1);
    await waitFor("return window.__updateEvents.some((e) => e.event === 'launcher-update-waiting')", "the wait", 120);
  });

  await check("the game starts and runs with its launcher; the update waits and says so", async () => {
    await waitFor("return document.querySelector('.launch-actions .play')?.textContent === 'ИГРА ЗАПУЩЕНА'", "the game", 300);
    assert.equal(
      await script("return document.querySelector('.launch-error')?.textContent ?? ''"),
      "Обновление лаунчера загружено и будет установлено после закрытия игры.",
    );
    const running = launchersRunning();
    assert.equal(running.length, 1, JSON.stringify(running));
    assert.equal(childrenNamed(running[0].pid, "java").length, 1, "the game runs as the launcher's child");
    assert.deepEqual(updating(), []);
    assert.equal(sha256(installed), oldDigest);
    assert.ok(!(await events()).includes("minecraft-exited"));
  });

  await check("the game ends by itself, its launcher takes its last lines, then the update applies", async () => {
    await waitUntil("the new launcher", () => updating().some((p) => p.args[0] === "--cleanup-portable-update"), 180_000);
    assert.equal(sha256(installed), newDigest);
    const logs = readdirSync(join(dataDir, "profiles"))
      .map((profile) => join(dataDir, "profiles", profile, "logs", "minecraft-latest.log"))
      .filter((path) => existsSync(path));
    assert.equal(logs.length, 1, logs.join(", "));
    assert.match(readFileSync(logs[0], "utf8"), /Игра окончена\. Спасибо за игру!/);
    assert.deepEqual(downloadsAnswered().length, 1, "downloaded once");
  });
} catch (error) {
  if (results.failed === 0) {
    results.failed++;
    console.log(`not ok - setup\n  ${error?.stack ?? error}`);
  }
} finally {
  writeFileSync(gate, ""); // a download still held lets the demo services end
  // The launchers of the update run in sessions of their own: ended by their ids.
  for (const { pid } of launchersRunning()) {
    try {
      process.kill(pid, "SIGTERM");
    } catch {
      // already gone
    }
  }
  demo?.kill("SIGTERM");
  driver.kill("SIGTERM");
}
console.log(`${results.passed} passed, ${results.failed} failed`);
process.exit(results.failed === 0 && results.passed > 0 ? 0 : 1);
