// scripts/demo.sh --newer-update, in a build folder of the test's own: the launcher updates itself
// at once, and the demo services and the keyring's D-Bus session stay for the updated launcher,
// which signs in in its window with the refresh token that a sign-in before an earlier start of
// the services left in the demo keyring. SIGINT to the script then ends all of it.
import assert from "node:assert/strict";
import { execFileSync, spawn } from "node:child_process";
import {
  chmodSync,
  copyFileSync,
  createWriteStream,
  mkdirSync,
  readFileSync,
  readdirSync,
  readlinkSync,
  symlinkSync,
  writeFileSync,
} from "node:fs";
import { request as httpsRequest } from "node:https";
import { dirname, join } from "node:path";
import { portTaken, startDemoServices } from "../support/demo_services.mjs";
import { runCheck } from "../support/report.mjs";
import { sleep } from "../support/webdriver.mjs";

const { VELK_LAUNCHER: launcher, VELK_DEMO_SERVER: demoServer, VELK_DEMO_STATE: demoState } = process.env;
const work = process.env.VELK_TEST_WORK;
const repo = process.env.VELK_REPO;
// A demo build talks to this origin (see VELK_DEMO in the top-level CMakeLists.txt).
const DEMO_PORT = 47443;
const build = join(work, "build");
const installed = join(build, "src", "launcher", "velk-launcher");
const serverLog = join(build, "demo-server.log");
const keyring = join(build, "demo-keyring");
// Every process the demo script starts inherits this mark; none may be left once it has ended.
const MARK = `VELK_DEMO_UPDATE_TEST=${work}`;

/** Live processes (no zombies) of this user that `keep` accepts, each with its pid, executable and arguments. */
function processes(keep) {
  const found = [];
  for (const pid of readdirSync("/proc").filter((name) => /^\d+$/.test(name))) {
    try {
      const exe = readlinkSync(`/proc/${pid}/exe`).replace(/ \(deleted\)$/, "");
      const environ = readFileSync(`/proc/${pid}/environ`, "latin1").split("\0");
      const args = readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0").slice(1, -1);
      const process = { pid: Number(pid), exe, environ, args };
      if (keep(process)) found.push(process);
    } catch {
      // ended while listed, or not ours to read
    }
  }
  return found;
}
const marked = () => processes((p) => p.environ.includes(MARK));


async function waitUntil(what, condition, timeoutMs = 120_000) {
  for (const deadline = Date.now() + timeoutMs; !(await condition()); ) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/** POSTs `body` as JSON to the demo API; answers the parsed reply. */
function postJson(ca, path, body) {
  return new Promise((resolve, reject) => {
    const req = httpsRequest(
      { host: "127.0.0.1", port: DEMO_PORT, path, method: "POST", ca, headers: { "content-type": "application/json" } },
      (res) => {
        let text = "";
        res.on("data", (chunk) => (text += chunk));
        res.on("end", () => resolve({ status: res.statusCode, body: JSON.parse(text) }));
      },
    );
    req.on("error", reject);
    req.end(JSON.stringify(body));
  });
}

/** Whether the main window ("VELK Launcher") is mapped on the X screen. */
function mainWindowShown() {
  const tree = execFileSync("xwininfo", ["-root", "-tree"]).toString();
  const ids = [...tree.matchAll(/^\s*(0x[0-9a-f]+) "VELK Launcher":/gm)].map((m) => m[1]);
  return ids.some((id) => /Map State: IsViewable/.test(execFileSync("xwininfo", ["-id", id]).toString()));
}

const results = { passed: 0, failed: 0 };
async function check(name, body) {
  const { passed, error } = await runCheck(results, name, body);
  if (!passed) throw error; // each step builds on the one before
}

// The build folder: the launcher as a file of its own (the update replaces it) beside the real
// demo server, which keeps its state (the CA the launcher trusts) where the build put it.
mkdirSync(dirname(installed), { recursive: true });
copyFileSync(launcher, installed);
chmodSync(installed, 0o755);
mkdirSync(join(build, "tools", "demo-server"), { recursive: true });
symlinkSync(demoServer, join(build, "tools", "demo-server", "velk-demo-server"));
mkdirSync(keyring, { mode: 0o700 });

let demo;
let output = "";
let exited;
try {
  await check("a sign-in before the demo's start leaves a refresh token in the demo keyring", async () => {
    const { child, printed } = await startDemoServices({
      server: demoServer,
      work,
      port: DEMO_PORT,
      args: ["--state", demoState],
    });
    try {
      const ca = readFileSync(/velk-demo-server: CA (\S+)/.exec(printed)[1]);
      const signedIn = await postJson(ca, "/api/v1/auth/login", { identity: "steve", password: "demo-password" });
      assert.equal(signedIn.status, 200, JSON.stringify(signedIn.body));
      execFileSync(
        "dbus-run-session",
        ["--", "bash", join(repo, "scripts", "keyring-session.sh"), keyring, "secret-tool", "store",
         "--label=VELK Launcher", "xdg:schema", "ru.zorvek.launcher.RefreshToken",
         "service", "VELK Launcher", "account", "refresh-token"],
        { input: signedIn.body.refreshToken, stdio: ["pipe", "inherit", "inherit"] },
      );
    } finally {
      const ended = new Promise((resolve) => child.on("exit", resolve));
      child.kill("SIGTERM");
      await ended;
    }
  });

  await check("the demo starts on its own services, never on the last run's log", async () => {
    // A last run's log: the wait for the services must not take its "ready".
    writeFileSync(serverLog, "velk-demo-server: origin https://stale.invalid\nvelk-demo-server: ready\n");
    const log = createWriteStream(join(work, "demo.log"));
    demo = spawn("bash", [join(repo, "scripts", "demo.sh"), build, "--newer-update"], {
      env: { ...process.env, VELK_DEMO_UPDATE_TEST: work },
      stdio: ["ignore", "pipe", "pipe"],
      detached: true, // a process group of its own, as a terminal's foreground job is
    });
    for (const stream of [demo.stdout, demo.stderr]) {
      stream.on("data", (chunk) => {
        output += chunk;
        log.write(chunk);
      });
    }
    exited = new Promise((resolve) => demo.on("exit", (code, signal) => resolve({ code, signal })));
    await waitUntil("the launcher's start", () => output.includes("The launcher is running"), 240_000);
    assert.match(output, new RegExp(`velk-demo-server: origin https://127\\.0\\.0\\.1:${DEMO_PORT}\\n`));
    assert.ok(!output.includes("stale.invalid"), output);
  });

  let swapped;
  await check("the launcher installs the update and the updated one starts while the demo goes on", async () => {
    await waitUntil("the updated launcher", () =>
      processes((p) => p.exe === installed && p.args[0] === "--cleanup-portable-update").length > 0,
    );
    // The staged copy replaced the file once the old launcher had ended: what the services
    // answer from here on, they answer the updated launcher.
    swapped = readFileSync(serverLog, "utf8").length;
    assert.equal(demo.exitCode, null, output);
    const updated = processes((p) => p.exe === installed);
    assert.equal(updated.length, 1, JSON.stringify(updated));
    assert.ok(updated[0].environ.includes(MARK));
  });

  await check("the updated launcher signs in against the services that are still running", async () => {
    const answeredSince = () =>
      readFileSync(serverLog, "utf8")
        .slice(swapped)
        .split("\n")
        .map((line) => line.replace(/^velk-demo-server: /, ""));
    await waitUntil("the updated launcher's sign-in and profile list", () => {
      const answered = answeredSince();
      return answered.includes("200 POST /api/v1/auth/refresh") && answered.includes("200 GET /api/v1/profiles");
    });
    assert.ok(!answeredSince().some((line) => /^401 /.test(line)), answeredSince().join("\n"));
    await waitUntil("its window", () => mainWindowShown(), 30_000);
    assert.equal(demo.exitCode, null, output);
    const downloads = readFileSync(serverLog, "utf8").match(/ GET \/files\/update\//g) ?? [];
    assert.equal(downloads.length, 1);
    // One line tells the player that the launcher updated itself, to a copy of this build.
    await waitUntil("the update's line", () => output.includes("The launcher updated itself"), 10_000);
    assert.equal(output.split("\n").filter((line) => line.startsWith("The launcher updated itself")).length, 1, output);
  });

  await check("SIGINT ends the demo: the updated launcher, the services and the session", async () => {
    process.kill(-demo.pid, "SIGINT");
    assert.deepEqual(await exited, { code: 130, signal: null });
    await waitUntil("the demo's processes to end", () => marked().length === 0, 30_000);
    assert.equal(await portTaken(DEMO_PORT), false);
  });
} catch (error) {
  if (results.failed === 0) {
    results.failed++;
    console.log(`not ok - setup\n  ${error?.stack ?? error}`);
  }
} finally {
  // The launchers of the update run in sessions of their own: ended by their ids.
  for (const { pid } of marked()) {
    try {
      process.kill(pid, "SIGTERM");
    } catch {
      // already gone
    }
  }
}
console.log(`${results.passed} passed, ${results.failed} failed`);
process.exit(results.failed === 0 && results.passed > 0 ? 0 : 1);
