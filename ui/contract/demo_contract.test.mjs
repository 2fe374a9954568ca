// The documents against the real programs: the demo API server's answers on every route of the
// API document (docs/api/openapi.yaml), the launcher's own routes and hosts, and the manifest
// schema (docs/profile-manifest.schema.json) against the demo's signed manifests, the examples
// and `velk-sign sign`. Needs VELK_DEMO_SERVER and VELK_SIGN (the programs' paths).
import assert from "node:assert/strict";
import { execFileSync, spawn, spawnSync } from "node:child_process";
import { mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { request } from "node:https";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface } from "node:readline";
import { after, before, describe, it } from "node:test";
import { totpCode } from "../e2e/demoServer.mjs";
import { docsDir, loadDocuments, makeAjv, matchRoute, operations, responseProblems } from "./apiContract.mjs";

const root = join(docsDir, "..");
const documents = loadDocuments();
const ajv = makeAjv(documents);
const manifestSchema = ajv.getSchema(documents.manifestSchema.$id);
const envelopeSchema = ajv.getSchema(`${documents.manifestSchema.$id}#/$defs/SignedManifest`);
const PAGE_ORIGIN = "velk://localhost";
const PNG_BASE64 = Buffer.from("89504e470d0a1a0a0000000d4948445200000040000000400806000000aa6971de", "hex").toString(
  "base64",
);

function explain(validate) {
  return JSON.stringify(validate.errors);
}

/** The demo server on a free port with a state folder of its own. */
async function startDemoServer() {
  const binary = process.env.VELK_DEMO_SERVER;
  assert.ok(binary, "VELK_DEMO_SERVER names the velk-demo-server program");
  const state = mkdtempSync(join(tmpdir(), "velk-contract-state-"));
  const child = spawn(binary, ["--port", "0", "--state", state], { stdio: ["ignore", "pipe", "ignore"] });
  const lines = createInterface({ input: child.stdout });
  const seen = {};
  await new Promise((resolve, reject) => {
    child.once("exit", (code) => reject(new Error(`velk-demo-server ended with ${code} before it was ready`)));
    lines.on("line", (line) => {
      const match = /^velk-demo-server: (origin|CA|port) (.+)$/.exec(line);
      if (match) seen[match[1]] = match[2];
      if (line === "velk-demo-server: ready") resolve();
    });
  });
  return {
    origin: seen.origin,
    port: Number(seen.port),
    ca: readFileSync(seen.CA),
    stop: () =>
      new Promise((resolve) => {
        child.once("exit", () => {
          rmSync(state, { recursive: true, force: true });
          resolve();
        });
        child.kill("SIGTERM");
      }),
  };
}

let server;
// Every (method, route) asked, with the problems of its answers against the document.
const asked = new Set();
const problems = [];

/** Sends one request as the page (or, for the launcher's routes, the launcher) sends it and checks the answer. */
function send(method, path, { token, reauth, body, origin = PAGE_ORIGIN, headers = {} } = {}) {
  const route = matchRoute(documents.api, path);
  assert.ok(route, `${path} is a route of the document`);
  const sent = { "content-type": "application/json", ...headers };
  if (origin) sent.origin = origin;
  if (token) sent.authorization = `Bearer ${token}`;
  if (reauth) sent["x-reauth-token"] = reauth;
  const payload = body === undefined ? undefined : JSON.stringify(body);
  return new Promise((resolve, reject) => {
    const req = request(
      { host: "127.0.0.1", port: server.port, path, method, headers: sent, ca: server.ca },
      (res) => {
        const chunks = [];
        res.on("data", (chunk) => chunks.push(chunk));
        res.on("end", () => {
          const answer = { status: res.statusCode, headers: res.headers, body: Buffer.concat(chunks).toString("utf8") };
          asked.add(`${method} ${route}`);
          problems.push(...responseProblems(ajv, documents.api, method, route, answer));
          resolve({ ...answer, json: () => JSON.parse(answer.body) });
        });
      },
    );
    req.on("error", reject);
    req.end(payload);
  });
}

async function ok(method, path, options) {
  const answer = await send(method, path, options);
  assert.ok(answer.status >= 200 && answer.status < 300, `${method} ${path}: ${answer.status} ${answer.body.slice(0, 300)}`);
  return answer.json();
}

async function failure(method, path, options, status) {
  const answer = await send(method, path, options);
  assert.equal(answer.status, status, `${method} ${path}: ${answer.body.slice(0, 300)}`);
  return answer.json();
}

const login = (identity, password = "demo-password") =>
  ok("POST", "/api/v1/auth/login", { body: { identity, password } });

describe("the demo API server against the API document", () => {
  before(async () => {
    server = await startDemoServer();
  });
  after(async () => {
    await server?.stop();
  });

  it("answers every route of the document as the document says", async () => {
    // Sign-in, refresh, sign-out.
    const steve = await login("steve");
    const challenge = await login("alex");
    await ok("POST", "/api/v1/auth/2fa/verify", { body: { ticket: challenge.ticket, code: totpCode("VELKDEMQ2FAALEXSECRETKEY234567AB") } });
    await ok("POST", "/api/v1/auth/register", {
      body: { username: "contract_1", email: "contract@example.org", password: "p".repeat(12), terms: true, privacy: true },
    });
    const other = await login("steve");
    const renewed = await ok("POST", "/api/v1/auth/refresh", { body: { refreshToken: other.refreshToken } });
    // A spent refresh token: the answer that ends the stored sign-in.
    await failure("POST", "/api/v1/auth/refresh", { body: { refreshToken: other.refreshToken } }, 401);
    await ok("POST", "/api/v1/auth/logout", { token: renewed.accessToken, body: { refreshToken: renewed.refreshToken } });
    const token = steve.accessToken;
    const expired = await failure("GET", "/api/v1/account", { token: "0".repeat(64) }, 401);
    assert.equal(expired.error.code, "ACCESS_TOKEN_INVALID");

    // The profiles and the play flow.
    const { profiles } = await ok("GET", "/api/v1/profiles", { token });
    await ok("GET", "/api/v1/launcher/config", { token });
    for (const profile of profiles) {
      const envelope = await ok("GET", `/api/v1/profiles/${encodeURIComponent(profile.id)}/manifest`, { token });
      assert.ok(envelopeSchema(envelope), `${profile.id}: ${explain(envelopeSchema)}`);
      await ok("GET", `/api/v1/profiles/${encodeURIComponent(profile.id)}/status`, { token });
      const nonce = "0123456789abcdef".repeat(4);
      const session = await ok("POST", "/api/v1/game/session", {
        token,
        body: { profileId: profile.id, profileVersion: envelope.manifest.profileVersion, clientNonce: nonce },
      });
      assert.ok(Buffer.byteLength(session.token) >= 40);
    }
    await failure("GET", "/api/v1/profiles/no-such-profile/manifest", { token }, 404);

    // The account page.
    const details = await ok("GET", "/api/v1/account", { token });
    await ok("POST", "/api/v1/account/skin", { token, body: { data: PNG_BASE64, model: "slim" } });
    await ok("POST", "/api/v1/account/model", { token, body: { model: "classic" } });
    await ok("POST", "/api/v1/account/cape", { token, body: { data: PNG_BASE64 } });
    const months = details.hdPlans[0].months;
    await ok("POST", "/api/v1/account/hd-subscription", { token, body: { months, requestId: crypto.randomUUID() } });
    const hd = {
      enabled: true, size: 1, separation: 0, height: 0, depth: 0, cleavage: 0, bounce: 0.15, floppiness: 0.5,
      physics: true, independent: true, showInArmor: true, armorPhysicsOverride: false,
    };
    await ok("POST", "/api/v1/account/hd-character", { token, body: hd });
    const gateway = details.gateways[0].key;
    const deposit = await ok("POST", "/api/v1/account/deposit", { token, body: { coins: 100, email: "steve@example.com", gateway } });
    assert.match(deposit.paymentUrl, /^https:\/\//);
    await failure("POST", "/api/v1/account/deposit", { token, body: { coins: 100001, email: "steve@example.com", gateway } }, 400);
    const reauth = () => ok("POST", "/api/v1/auth/reauth", { token, body: { password: "demo-password" } });
    await ok("POST", "/api/v1/account/email", { token, reauth: (await reauth()).reauthToken, body: { email: "steve@example.com" } });

    // Two-factor sign-in on and off, then a new password, which ends every sign-in.
    const enabling = (await reauth()).reauthToken;
    const setup = await ok("POST", "/api/v1/auth/2fa/setup", { token, reauth: enabling, body: {} });
    await ok("POST", "/api/v1/auth/2fa/enable", { token, reauth: enabling, body: { setupToken: setup.setupToken, code: totpCode(setup.secret) } });
    const code = totpCode(setup.secret);
    const disabling = await ok("POST", "/api/v1/auth/reauth", { token, body: { password: "demo-password", totp: code } });
    await ok("POST", "/api/v1/auth/2fa/disable", { token, reauth: disabling.reauthToken, body: { code } });
    await ok("POST", "/api/v1/account/password", { token, reauth: (await reauth()).reauthToken, body: { password: "demo-password" } });

    // The launcher's own routes: no page origin.
    const versionList = "https://piston-meta.mojang.com/mc/game/version_manifest_v2.json";
    const mirrored = await send("GET", `/api/v1/mirror?url=${encodeURIComponent(versionList)}`, { origin: null });
    assert.equal(mirrored.status, 200);
    await failure("GET", "/api/v1/mirror", { origin: null }, 400);
    await failure("GET", `/api/v1/mirror?url=${encodeURIComponent("https://piston-meta.mojang.com/none")}`, { origin: null }, 404);
    await ok("GET", "/updates/portable-linux-x86_64.json", { origin: null });

    // The preflight of every route the page calls, and a refused origin.
    for (const [method, route] of operations(documents.api).filter(([m]) => m === "OPTIONS")) {
      const path = route.replace("{profileId}", "fabric-main");
      const method2 = documents.api.paths[route].post ? "POST" : "GET";
      const answer = await send(method, path, { headers: { "access-control-request-method": method2 } });
      assert.equal(answer.status, 204, `${method} ${path}`);
    }
    const refused = await send("OPTIONS", "/api/v1/auth/login", { origin: "https://elsewhere.example", headers: { "access-control-request-method": "POST" } });
    assert.equal(refused.status, 403);

    assert.deepEqual(problems, []);
    const documented = operations(documents.api).map(([method, route]) => `${method} ${route}`).sort();
    assert.deepEqual([...asked].sort(), documented, "every route of the document is asked, and no other");
  });
});

describe("the launcher's own routes and hosts in the API document", () => {
  const source = (path) => readFileSync(join(root, path), "utf8");

  it("names the seven hosts the launcher mirrors, as the build sets them by default", () => {
    const defaults = [...source("src/minecraft/CMakeLists.txt").matchAll(/^set\(VELK_\w+_HOST "([^"]+)"/gm)].map((m) => m[1]);
    assert.equal(defaults.length, 7);
    const mirror = documents.api.paths["/api/v1/mirror"].get;
    assert.deepEqual([...mirror["x-official-hosts"]].sort(), [...defaults].sort());
    const pattern = new RegExp(mirror.parameters.find((p) => p.name === "url").schema.pattern);
    for (const host of defaults) assert.ok(pattern.test(`https://${host}/x`), host);
    assert.ok(!pattern.test("https://example.org/x"));
  });

  it("bounds the tokens, the update and the profile id as the launcher checks them", () => {
    const number = (path, pattern) => {
      const match = pattern.exec(source(path));
      assert.ok(match, `${pattern} in ${path}`);
      return Number(match[1].replaceAll("'", ""));
    };
    const schemas = documents.api.components.schemas;
    assert.deepEqual(schemas.RefreshToken["x-utf8-bytes"], {
      minimum: number("src/app/refresh_token.h", /kRefreshTokenMinBytes = ([\d']+);/),
      maximum: number("src/app/refresh_token.h", /kRefreshTokenMaxBytes = ([\d']+);/),
    });
    const launch = "src/minecraft/launch_command.cc";
    assert.equal(schemas.GameSession.properties.token["x-utf8-bytes"].minimum, number(launch, /gameSessionToken\.size\(\) < (\d+)/));
    const nonce = number(launch, /clientNonce\.size\(\) < (\d+)/);
    assert.match(schemas.GameSessionRequest.properties.clientNonce.description, new RegExp(`refuses one under ${nonce} bytes`));
    const size = schemas.UpdateRecord.properties.size;
    assert.deepEqual([size.minimum, size.maximum], [
      number("src/portable_update/validate.h", /kMinUpdateSize = ([\d']+);/),
      number("src/portable_update/validate.h", /kMaxUpdateSize = ([\d']+);/),
    ]);
    const validation = "src/manifest_trust/validation.cc";
    const profileId = {
      minimum: number(validation, /profileId\.size\(\) < (\d+)/),
      maximum: number(validation, /profileId\.size\(\) > (\d+)/),
    };
    assert.deepEqual(documents.manifestSchema.$defs.ProfileManifest.properties.profileId["x-utf8-bytes"], profileId);
    // The profile list and the game session name the profile by the manifest's id.
    assert.deepEqual(schemas.ProfileSummary.properties.id["x-utf8-bytes"], profileId);
    assert.deepEqual(schemas.GameSessionRequest.properties.profileId["x-utf8-bytes"], profileId);
  });

  it("serves the mirror and the update record at the paths the launcher asks", () => {
    assert.match(source("src/minecraft/mirror.cc"), /"\/api\/v1\/mirror"/);
    const record = /kUpdateRecordPath = "([^"]+)"/.exec(source("src/portable_update/update_settings.h"))[1];
    assert.ok(documents.api.paths[record], record);
  });
});

describe("the manifest schema", () => {
  const sign = process.env.VELK_SIGN;
  const examples = readdirSync(join(docsDir, "examples")).filter((name) => name.endsWith(".manifest.json"));
  let keys;

  before(() => {
    assert.ok(sign, "VELK_SIGN names the velk-sign program");
    keys = mkdtempSync(join(tmpdir(), "velk-contract-keys-"));
    execFileSync(sign, ["keygen", "--out", join(keys, "k.pem"), "--public-out", join(keys, "k.pub")]);
    execFileSync(sign, ["trusted-keys", "--public-key", `example=${join(keys, "k.pub")}`, "--out", join(keys, "trusted.json")]);
  });
  after(() => rmSync(keys, { recursive: true, force: true }));

  const signed = (manifest) => {
    const input = join(keys, "in.json");
    writeFileSync(input, JSON.stringify(manifest));
    return spawnSync(sign, ["sign", "--key", join(keys, "k.pem"), "--key-id", "example", "--trusted-keys", join(keys, "trusted.json"), "--in", input], {
      encoding: "utf8",
    });
  };

  it("has an example for every loader", () => {
    const loaders = examples.map((name) => JSON.parse(readFileSync(join(docsDir, "examples", name), "utf8")).loader.type);
    assert.deepEqual(loaders.sort(), [...documents.manifestSchema.$defs.Loader.properties.type.enum].sort());
  });

  for (const name of examples) {
    it(`holds ${name}, and velk-sign signs it into an envelope it holds too`, () => {
      const manifest = JSON.parse(readFileSync(join(docsDir, "examples", name), "utf8"));
      assert.ok(manifestSchema(manifest), explain(manifestSchema));
      const result = signed(manifest);
      assert.equal(result.status, 0, result.stderr);
      const envelope = JSON.parse(result.stdout);
      assert.ok(envelopeSchema(envelope), explain(envelopeSchema));
      assert.deepEqual(envelope.manifest, manifest);
    });
  }

  // Each manifest breaks one rule of the launcher's: the schema and velk-sign both refuse it.
  const fabric = () => JSON.parse(readFileSync(join(docsDir, "examples", "fabric.manifest.json"), "utf8"));
  const broken = [
    ["schemaVersion 2", (m) => (m.schemaVersion = 2)],
    ["a profileId of one byte", (m) => (m.profileId = "a")],
    ["a profileId of 65 bytes", (m) => (m.profileId = "п".repeat(33))],
    ["no compatibility", (m) => delete m.compatibility],
    ["a forge loader", (m) => (m.loader.type = "forge")],
    ["a Fabric loader version with a slash", (m) => (m.loader.version = "0.14/21")],
    ["a Fabric game version of ..", (m) => (m.minecraftVersion = "..")],
    ["a port of 65536", (m) => (m.server.port = 65536)],
    ["a memory size with a fraction", (m) => (m.memory.maximumMb = 4096.5)],
    ["a SHA-256 of 63 digits", (m) => (m.files[0].sha256 = m.files[0].sha256.slice(1))],
    ["a file over http", (m) => (m.files[0].url = "http://cdn.example.org/mods/fabric-api.jar")],
    ["a path with ..", (m) => (m.files[0].path = "mods/../../x.jar")],
    ["an absolute path", (m) => (m.files[0].path = "/mods/x.jar")],
    ["a path with a backslash", (m) => (m.files[0].path = "mods\\x.jar")],
    ["a path with a drive letter", (m) => (m.files[0].path = "C:mods/x.jar")],
    ["an optional config", (m) => Object.assign(m.files[3], { policy: "optional" }, { userEditable: null })],
    ["an optional mod outside mods/", (m) => (m.files[1].path = "config/minimap.jar")],
    ["defaultEnabled on a managed file", (m) => (m.files[0].defaultEnabled = true)],
    ["userEditable on a mod", (m) => (m.files[0].userEditable = false)],
    ["an editable config that is not preserved", (m) => (m.files[2].policy = "managed")],
    ["a locked config that is preserved", (m) => (m.files[3].policy = "preserve")],
    ["a Java download over http", (m) => (m.java.downloads[0].url = "http://cdn.example.org/java.tar.gz")],
    ["an unsafe Java executable path", (m) => (m.java.downloads[0].executablePath = "../bin/java")],
    ["a null list", (m) => (m.allowedExtraFiles = null)],
    // Names that become folders, refused when a launcher prepares or launches the profile.
    ["a profileId of ..", (m) => (m.profileId = "..")],
    ["a profileId with a backslash", (m) => (m.profileId = "zorvek\\fabric")],
    ["an empty profileVersion", (m) => (m.profileVersion = "")],
    ["a profileVersion of ..", (m) => (m.profileVersion = "..")],
    ["a profileVersion with a backslash", (m) => (m.profileVersion = "2026\\12")],
    ["a Java download id of ..", (m) => (m.java.downloads[0].id = "..")],
    ["a Java download id with a backslash", (m) => (m.java.downloads[0].id = "jdk\\21")],
  ];
  for (const [what, breakIt] of broken) {
    it(`refuses ${what}, as velk-sign does`, () => {
      const manifest = fabric();
      breakIt(manifest);
      assert.equal(manifestSchema(manifest), false, "the schema holds it");
      const result = signed(manifest);
      assert.notEqual(result.status, 0, "velk-sign signs it");
    });
  }

  // Every member of every record of the examples, left out and then given as null: the schema takes
  // the manifest exactly when velk-sign does, so the schema's required members are the launcher's.
  it("requires the members velk-sign requires, and lets null stand where velk-sign does", { timeout: 300_000 }, async () => {
    const variants = [];
    const seen = new Set();
    const visit = (manifest, value, path) => {
      if (Array.isArray(value)) return value.forEach((element, i) => visit(manifest, element, [...path, i]));
      if (!value || typeof value !== "object") return;
      for (const key of Object.keys(value)) {
        const kind = [...path.map((step) => (typeof step === "number" ? "[]" : step)), key].join(".");
        if (!seen.has(kind)) {
          seen.add(kind);
          for (const change of ["left out", "null"]) variants.push({ manifest, path: [...path, key], change, kind });
        }
        visit(manifest, value[key], [...path, key]);
      }
    };
    for (const name of examples) {
      const manifest = JSON.parse(readFileSync(join(docsDir, "examples", name), "utf8"));
      visit(manifest, manifest, []);
    }
    const signs = (manifest, i) =>
      new Promise((resolve, reject) => {
        const input = join(keys, `member-${i}.json`);
        writeFileSync(input, JSON.stringify(manifest));
        const args = ["sign", "--key", join(keys, "k.pem"), "--key-id", "example", "--trusted-keys", join(keys, "trusted.json"), "--in", input];
        const child = spawn(sign, args, { stdio: "ignore" });
        child.once("error", reject);
        child.once("exit", (code) => resolve(code === 0));
      });
    const disagreements = [];
    // A few at a time: each velk-sign is a process of its own.
    let next = 0;
    const worker = async () => {
      while (next < variants.length) {
        const i = next++;
        const { manifest, path, change, kind } = variants[i];
        const changed = structuredClone(manifest);
        const parent = path.slice(0, -1).reduce((value, step) => value[step], changed);
        if (change === "null") parent[path.at(-1)] = null;
        else delete parent[path.at(-1)];
        const [bySchema, bySign] = [manifestSchema(changed), await signs(changed, i)];
        if (bySchema !== bySign) disagreements.push(`${kind} ${change}: schema ${bySchema}, velk-sign ${bySign}`);
      }
    };
    await Promise.all([worker(), worker(), worker()]);
    assert.ok(seen.size >= 60, `${seen.size} members`);
    assert.deepEqual(disagreements, []);
  });
});
