// The small WebDriver client the real-window tests share: a free port for the driver, and one
// request of the WebDriver protocol answered with its value.

import { createServer } from "node:net";

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Waits until `condition` (which may be async) holds; fails naming `what` after `timeoutMs`. */
export async function waitUntil(what, condition, timeoutMs = 120_000) {
  for (const deadline = Date.now() + timeoutMs; !(await condition()); ) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(100);
  }
}

/** A loopback port that nothing listens on right now. */
export function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.listen(0, "127.0.0.1", () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
    server.on("error", reject);
  });
}

/** Sends one WebDriver request; answers its `value`, or throws with the driver's error value. */
export async function request(base, method, path, body) {
  const response = await fetch(base + path, {
    method,
    headers: { "content-type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
    signal: AbortSignal.timeout(60_000),
  });
  const json = await response.json();
  if (!response.ok) throw new Error(`${method} ${path}: ${JSON.stringify(json.value)}`);
  return json.value;
}

/** Starts WebKitWebDriver on a free port and waits until it answers; gives the child and its base URL. */
export async function startDriver(spawn) {
  const port = await freePort();
  const driver = spawn("WebKitWebDriver", [`--port=${port}`], { stdio: ["ignore", "inherit", "inherit"] });
  const base = `http://127.0.0.1:${port}`;
  for (let i = 0; i < 100; i++) {
    try {
      await request(base, "GET", "/status");
      break;
    } catch {
      await sleep(100);
    }
  }
  return { driver, base };
}

/**
 * Starts the launcher under automation as a new WebDriver session; gives the session's path and
 * the capabilities the session reports (the application's name and version among them).
 */
export async function newLauncherSession(base, launcher) {
  const created = await request(base, "POST", "/session", {
    capabilities: { alwaysMatch: { "webkitgtk:browserOptions": { binary: launcher, args: ["--automation"] } } },
  });
  return { path: `/session/${created.sessionId}`, capabilities: created.capabilities };
}
