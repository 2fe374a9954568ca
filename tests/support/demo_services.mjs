// The demo services as a child process of a real-window test, on the fixed port that a demo
// build of the launcher talks to.
import { spawn } from "node:child_process";
import { createWriteStream } from "node:fs";
import { connect } from "node:net";
import { join } from "node:path";

/** Whether something listens on `port` of 127.0.0.1. */
export function portTaken(port) {
  return new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    socket.on("connect", () => {
      socket.destroy();
      resolve(true);
    });
    socket.on("error", () => resolve(false));
  });
}

/**
 * Starts `server` on `port` with `args` after it and resolves once it prints "ready", with the
 * child and what it printed. Both of its streams go to WORK/demo-server.log; `onStderr` also
 * sees each piece of its standard error.
 */
export async function startDemoServices({ server, work, port, args, onStderr = () => {} }) {
  if (await portTaken(port)) throw new Error(`port ${port} is in use: another demo server runs`);
  const log = createWriteStream(join(work, "demo-server.log"));
  const child = spawn(server, ["--port", String(port), ...args], { stdio: ["ignore", "pipe", "pipe"] });
  child.stderr.on("data", (chunk) => {
    onStderr(chunk);
    log.write(chunk);
  });
  let printed = "";
  await new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`the demo services did not get ready:\n${printed}`)), 240_000);
    child.stdout.on("data", (chunk) => {
      printed += chunk;
      log.write(chunk);
      if (printed.includes("velk-demo-server: ready")) {
        clearTimeout(timer);
        resolve();
      }
    });
    child.on("exit", (code) => {
      clearTimeout(timer);
      reject(new Error(`the demo services ended with ${code}:\n${printed}`));
    });
  });
  return { child, printed };
}
