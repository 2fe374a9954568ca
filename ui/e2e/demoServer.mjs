// The demo API server for the browser tests, and the one-time codes of its two-factor accounts.
import { spawn } from "node:child_process";
import { createHmac } from "node:crypto";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";

/**
 * The demo API server when VELK_DEMO_SERVER names its binary: started on a free port with its own
 * state folder; answers its origin once it prints its "ready" line, or undefined without a binary.
 */
export async function startDemoServer() {
  const binary = process.env.VELK_DEMO_SERVER;
  if (!binary) return undefined;
  const state = mkdtempSync(join(tmpdir(), "velk-demo-state-"));
  const child = spawn(binary, ["--port", "0", "--state", state], { stdio: ["ignore", "pipe", "inherit"] });
  const lines = createInterface({ input: child.stdout });
  const origin = await new Promise((resolve, reject) => {
    let found;
    const timer = setTimeout(() => reject(new Error("the demo server did not get ready in 180 s")), 180_000);
    child.once("exit", (code) => reject(new Error(`the demo server ended with ${code} before it was ready`)));
    lines.on("line", (line) => {
      const match = /^velk-demo-server: origin (\S+)$/.exec(line);
      if (match) found = match[1];
      if (line === "velk-demo-server: ready") {
        clearTimeout(timer);
        resolve(found);
      }
    });
  });
  return {
    origin,
    stop() {
      child.kill("SIGTERM");
      rmSync(state, { recursive: true, force: true });
    },
  };
}

/** The current one-time code of a Base32 secret: RFC 6238 with SHA-1, 30-second steps, six digits. */
export function totpCode(base32Secret, unixSeconds = Date.now() / 1000) {
  const alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  let bits = "";
  for (const c of base32Secret.replace(/=+$/, "")) bits += alphabet.indexOf(c).toString(2).padStart(5, "0");
  const key = Buffer.from(bits.match(/.{8}/g).map((b) => parseInt(b, 2)));
  const counter = Buffer.alloc(8);
  counter.writeBigUInt64BE(BigInt(Math.floor(unixSeconds / 30)));
  const mac = createHmac("sha1", key).update(counter).digest();
  const offset = mac[mac.length - 1] & 0x0f;
  return String((mac.readUInt32BE(offset) & 0x7fffffff) % 1_000_000).padStart(6, "0");
}

/**
 * The shell's commands a signed-in page needs against the demo server: the back end's start and a
 * credential store that keeps the refresh token in this process (`stored()` reads it).
 */
export function credentialStore() {
  let credential = null;
  const stored = () => credential;
  const commands = {
    bootstrap_launcher: () => null,
    load_refresh_token: () => credential,
    store_refresh_token: ({ token }) => {
      credential = token;
      return null;
    },
    clear_refresh_token: () => {
      credential = null;
      return null;
    },
  };
  return { commands, stored };
}
