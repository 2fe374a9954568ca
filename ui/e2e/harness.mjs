// The page in Debian's Chromium, for layout and state tests: builds the page once (or takes the
// build that ctest made for all the test files), serves it on loopback and opens it with a fake
// desktop-shell bridge whose commands the test answers in Node.
//
//   import { test } from "node:test";
//   import { openPage, closeAll } from "./harness.mjs";
//   const page = await openPage({ commands: { bootstrap_launcher: () => ({}) } });
//   await page.emitEvent("launcher-progress", { ... });
//   await page.screenshot({ path: artifactPath("launcher.png") });
import { spawnSync } from "node:child_process";
import { createReadStream, existsSync, mkdirSync, mkdtempSync, rmSync, statSync } from "node:fs";
import { createServer } from "node:http";
import { tmpdir } from "node:os";
import { dirname, extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

const uiDir = dirname(dirname(fileURLToPath(import.meta.url)));
const types = {
  ".html": "text/html; charset=utf-8",
  ".js": "text/javascript",
  ".css": "text/css",
  ".svg": "image/svg+xml",
  ".png": "image/png",
  ".webp": "image/webp",
  ".woff2": "font/woff2",
  ".otf": "font/otf",
  ".json": "application/json",
};

let built;
let server;
let browser;

/** The folder for what a person may want to look at (screenshots): VELK_ARTIFACTS, else ui/e2e/artifacts. */
export function artifactDir() {
  const dir = process.env.VELK_ARTIFACTS ?? join(uiDir, "e2e", "artifacts");
  mkdirSync(dir, { recursive: true });
  return dir;
}

/** A file in the artifacts folder. */
export function artifactPath(name) {
  return join(artifactDir(), name);
}

/** The desktop shell's content security policy, with the test server's origin standing in for its schemes. */
export const SHELL_POLICY =
  "default-src 'self'; img-src 'self' data: https:; style-src 'self' 'unsafe-inline'; font-src 'self'; " +
  "connect-src 'self' https:; script-src 'self'";

/**
 * The page for this run: the one built beforehand into `VELK_TEST_PAGE_DIR` (for the default API
 * origin, shared by the test files) unless `VELK_TEST_API_ORIGIN` asks for another origin; else
 * built here once, against that origin when set.
 */
function buildPage() {
  if (built) return built;
  const prebuilt = process.env.VELK_TEST_PAGE_DIR;
  if (prebuilt && !process.env.VELK_TEST_API_ORIGIN) {
    if (!existsSync(join(prebuilt, "index.html"))) throw new Error(`no page built in VELK_TEST_PAGE_DIR (${prebuilt})`);
    built = prebuilt;
    return built;
  }
  const out = mkdtempSync(join(tmpdir(), "velk-page-"));
  // This run's own build goes with the run, however the run ends.
  process.once("exit", () => rmSync(out, { recursive: true, force: true }));
  const env = { ...process.env };
  if (process.env.VELK_TEST_API_ORIGIN) env.VITE_VELK_API_ORIGIN = process.env.VELK_TEST_API_ORIGIN;
  const run = spawnSync("npx", ["vite", "build", "--outDir", out, "--emptyOutDir", "--bypass-lock", "--logLevel", "warn"], {
    cwd: uiDir,
    env,
    encoding: "utf8",
  });
  if (run.status !== 0) throw new Error(`vite build failed: ${run.stderr}${run.stdout}`);
  built = out;
  return out;
}

async function serve() {
  if (server) return server;
  const root = buildPage();
  const http = createServer((request, response) => {
    const path = normalize(decodeURIComponent(new URL(request.url, "http://x").pathname));
    let file = join(root, path);
    if (!file.startsWith(root) || !existsSync(file) || statSync(file).isDirectory()) file = join(root, "index.html");
    response.writeHead(200, { "content-type": types[extname(file)] ?? "application/octet-stream" });
    createReadStream(file).pipe(response);
  });
  await new Promise((resolve) => http.listen(0, "127.0.0.1", resolve));
  server = { http, origin: `http://127.0.0.1:${http.address().port}` };
  return server;
}

async function launch() {
  browser ??= await chromium.launch({
    executablePath: process.env.VELK_CHROMIUM ?? "/usr/bin/chromium",
    args: ["--no-sandbox", "--disable-gpu"],
  });
  return browser;
}

// Runs in the page before its own scripts: the bridge, forwarding every call to Node.
function bridgeScript({ label, platform }) {
  const listeners = new Set();
  window.__VELK_IPC__ = {
    label,
    platform,
    post: async (command, args) => {
      const answer = await window.__velkTestPost(command, args ?? {});
      if (answer.ok) return answer.value;
      throw answer.value;
    },
    subscribe: (listener) => {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
  };
  window.__velkTestEmit = (event, payload) => {
    for (const listener of listeners) listener(event, payload);
  };
}

// Runs in the page before its own scripts when there is no bridge. The bridge's client fails
// every attempt to reach the back end with its own error, "нет связи с лаунчером"; building
// that error is recorded, so `calls` lists the page's attempts outside the shell too.
// (The page's minified code may call Error without `new`.)
function noBridgeScript() {
  const NativeError = window.Error;
  const record = (message) => {
    if (message === "нет связи с лаунчером")
      window.__velkTestRecorded = window.__velkTestNoBridge(String(new NativeError().stack));
  };
  window.Error = new Proxy(NativeError, {
    construct(target, args, newTarget) {
      record(args[0]);
      return Reflect.construct(target, args, newTarget);
    },
    apply(target, self, args) {
      record(args[0]);
      return Reflect.apply(target, self, args);
    },
  });
}

/**
 * Opens the page in a 1100 × 720 window. `commands` maps a command name to a function of its
 * arguments (may be async); a thrown value rejects the call with that value (use a string for a
 * command's error text). Commands without a function answer null. `shell: false` opens the page
 * without a bridge, as an ordinary browser would; its attempts to call the back end anyway are
 * recorded in `calls` as the command "(no bridge)" with the stack that made them. `policy: true`
 * serves the page under `SHELL_POLICY` and records what it refuses in `window.__policyViolations`.
 * Answers the Playwright page with `calls` (every call, in order), `callsOf(name)` and `emitEvent(event, payload)`.
 */
export async function openPage({
  commands = {},
  shell = true,
  label = "main",
  platform = { os: "linux", arch: "x86_64" },
  path = "/",
  viewport = { width: 1100, height: 720 },
  policy = false,
} = {}) {
  const { origin } = await serve();
  const context = await (await launch()).newContext({ viewport, ignoreHTTPSErrors: true, locale: "ru-RU" });
  const page = await context.newPage();
  if (policy) {
    await context.route(`${origin}/**`, async (route) => {
      const response = await route.fetch();
      await route.fulfill({ response, headers: { ...response.headers(), "content-security-policy": SHELL_POLICY } });
    });
    await page.addInitScript(() => {
      window.__policyViolations = [];
      document.addEventListener("securitypolicyviolation", (e) => window.__policyViolations.push(`${e.violatedDirective} ${e.blockedURI}`));
    });
  }
  const calls = [];
  if (shell) {
    await page.exposeFunction("__velkTestPost", async (command, args) => {
      calls.push({ command, args });
      if (command === "shell:event.listen") return { ok: true, value: calls.length };
      const handler = commands[command];
      if (!handler) return { ok: true, value: null };
      try {
        return { ok: true, value: (await handler(args)) ?? null };
      } catch (error) {
        return { ok: false, value: error instanceof Error ? error.message : error };
      }
    });
    await page.addInitScript(bridgeScript, { label, platform });
  } else {
    await page.exposeFunction("__velkTestNoBridge", (stack) => {
      calls.push({ command: "(no bridge)", args: { stack } });
    });
    await page.addInitScript(noBridgeScript);
  }
  page.calls = calls;
  page.callsOf = (name) => calls.filter((c) => c.command === name).map((c) => c.args);
  page.emitEvent = (event, payload) => page.evaluate(([e, p]) => window.__velkTestEmit(e, p), [event, payload]);
  await page.goto(origin + path);
  return page;
}

/** A blank page in the same browser, without the page's build, for fixtures of the test helpers. */
export async function openBlankPage({ viewport = { width: 1100, height: 720 } } = {}) {
  const context = await (await launch()).newContext({ viewport });
  return context.newPage();
}

/** Closes the browser and the server; call it once after the tests (node:test's `after`). */
export async function closeAll() {
  await browser?.close();
  browser = undefined;
  await new Promise((resolve) => (server ? server.http.close(resolve) : resolve()));
  server = undefined;
}
