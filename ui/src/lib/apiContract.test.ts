// The page's API client against the API document (docs/api/openapi.yaml): the types it uses are
// the document's, every route it sends to is in the document, and every page route of the
// document is one it sends to. Each request is checked against the document after each test
// (testSetup.ts).
import { execFileSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import {
  apiFile,
  loadDocuments,
  makeAjv,
  matchRoute,
  operations,
  parametersOf,
  requestProblems,
  responseProblems,
} from "../../contract/apiContract.mjs";
import { HD_SLIDERS, hdSettingsFromUser } from "../account/hdSettings";
import { randomUuid } from "../account/randomUuid";
import { MAX_PNG_BYTES } from "../account/readPngAsBase64";
import { makeClientNonce } from "../launcher/launchModel";
import { MAX_COINS, MIN_COINS, paymentUrlFrom } from "../payment/gateways";
import { FakeApi, tokenAnswer } from "../testing/fakeApi";
import { FakeShell, installFakeShell } from "../testing/fakeShell";
import { ApiClient } from "./apiClient";
import type { AccountOperation, AccountUser, TokenResponse } from "./apiTypes";

const documents = loadDocuments();
const ORIGIN = "https://api.test";

// The smallest PNG: its signature and a 64×64 header.
const PNG_BASE64 = Buffer.from("89504e470d0a1a0a0000000d4948445200000040000000400806000000aa6971de", "hex").toString(
  "base64",
);

let api: FakeApi;
let stored: string | null;

beforeEach(() => {
  api = new FakeApi(ORIGIN);
  const shell = new FakeShell("main");
  stored = (tokenAnswer(1).body as TokenResponse).refreshToken;
  shell
    .on("load_refresh_token", () => stored)
    .on("store_refresh_token", (args) => {
      stored = args.token as string;
      return null;
    })
    .on("clear_refresh_token", () => {
      stored = null;
      return null;
    });
  installFakeShell(shell);
});

afterEach(() => installFakeShell(undefined));

function accountBody(operation: AccountOperation, user: AccountUser): object {
  switch (operation) {
    case "skin":
      return { data: PNG_BASE64, model: "slim" };
    case "model":
      return { model: "classic" };
    case "cape":
      return { data: PNG_BASE64 };
    case "hd-character":
      return hdSettingsFromUser(user);
    case "hd-subscription":
      return { months: 3, requestId: randomUuid() };
    case "email":
      return { email: "new@example.org" };
    case "password":
      return { password: "a new password, long enough" };
    case "deposit":
      return { coins: 100, email: user.email, gateway: "easydonate" };
  }
}

const pageRoutes = () =>
  operations(documents.api)
    .filter(([method, , operation]) => method !== "OPTIONS" && !(operation.tags as string[]).includes("launcher"))
    .map(([method, route]) => `${method} ${route}`)
    .sort();

describe("the API document", () => {
  // Starting the generator takes seconds; more on a busy machine.
  it("is where apiSchema.ts comes from, unchanged", { timeout: 120_000 }, () => {
    const generated = execFileSync("node_modules/.bin/openapi-typescript", [apiFile], { encoding: "utf8" });
    expect(readFileSync(new URL("./apiSchema.ts", import.meta.url).pathname, "utf8")).toBe(generated);
  });

  it("holds every route the client sends to, and the client sends to every page route of it", async () => {
    const client = new ApiClient({ baseUrl: ORIGIN, fetch: api.fetch });
    const user = (tokenAnswer(1).body as TokenResponse).user;
    // Every request fails (the fake server answers 404): only what is sent counts here.
    const calls: Array<() => Promise<unknown>> = [
      () => client.login("steve", "demo-password"),
      () => client.verifyTwoFactor("ticket-1", "123456"),
      () => client.register({ username: "new_one", email: "n@example.org", password: "p".repeat(12), terms: true, privacy: true }),
      () => client.restore(),
      () => client.reauthenticate("demo-password", "123456"),
      () => client.setupTwoFactor("reauth-1"),
      () => client.enableTwoFactor("reauth-1", "setup-1", "123456"),
      () => client.disableTwoFactor("reauth-1", "123456"),
      () => client.account(),
      () => client.profiles(),
      () => client.launcherConfig(),
      () => client.manifest("fabric-main"),
      () => client.serverStatus("fabric-main"),
      () => client.gameSession("fabric-main", "2026.12.1", makeClientNonce()),
    ];
    const accountOperations = Object.keys(documents.api.paths)
      .filter((route) => route.startsWith("/api/v1/account/"))
      .map((route) => route.slice("/api/v1/account/".length) as AccountOperation);
    for (const operation of accountOperations) {
      // The re-authentication token goes only where the document names its header.
      const reauthenticated = parametersOf(documents.api, "POST", `/api/v1/account/${operation}`).some(
        (parameter) => parameter.name === "x-reauth-token",
      );
      calls.push(() => client.accountOperation(operation, accountBody(operation, user), reauthenticated ? "reauth-1" : undefined));
    }
    for (const call of calls) {
      client.accessToken = "access-1";
      await call().catch(() => undefined);
    }
    await client.logout();

    const ajv = makeAjv(documents);
    const sent = api.requests.map((request) => `${request.method} ${matchRoute(documents.api, request.path) ?? request.path}`);
    expect([...new Set(sent)].sort()).toEqual(pageRoutes());
    expect(api.requests.flatMap((request) => requestProblems(ajv, documents.api, request))).toEqual([]);
  });

  // The bounds the page keeps itself, before it sends anything, are the document's.
  it("bounds what the page lets the player send as the document bounds it", () => {
    type Bounds = { type?: string; minimum?: number; maximum?: number; maxLength?: number; properties?: Record<string, Bounds> };
    const schema = (name: string) => (documents.api.components.schemas as Record<string, Bounds>)[name] ?? {};
    // Standard Base64 with padding: four characters for every three bytes begun.
    expect(schema("PngUpload").maxLength).toBe(Math.ceil(MAX_PNG_BYTES / 3) * 4);
    const hd = schema("HdCharacterSettings").properties ?? {};
    const numeric = Object.keys(hd).filter((key) => hd[key]?.type === "number");
    expect(HD_SLIDERS.map((slider) => slider.key).sort()).toEqual(numeric.sort());
    for (const slider of HD_SLIDERS) {
      expect([slider.key, slider.min, slider.max]).toEqual([slider.key, hd[slider.key]?.minimum, hd[slider.key]?.maximum]);
    }
    const coins = schema("DepositRequest").properties?.coins ?? {};
    expect([MIN_COINS, MAX_COINS]).toEqual([coins.minimum, coins.maximum]);
  });

  it("takes a deposit answer exactly when the page finds its payment page in it", () => {
    const ajv = makeAjv(documents);
    const answers = [
      { paymentUrl: "https://pay.example.org/1" },
      { redirectUrl: "https://pay.example.org/1" },
      { url: "https://pay.example.org/1" },
      { paymentUrl: null, redirectUrl: "", url: "https://pay.example.org/1" },
      { paymentUrl: "http://pay.example.org/1", url: "https://pay.example.org/1" },
      { paymentUrl: "", redirectUrl: "ftp://pay.example.org/1" },
      { message: "Готово" },
    ];
    for (const answer of answers) {
      const sent = {
        status: 200,
        headers: { "content-type": "application/json", "access-control-allow-origin": "velk://localhost" },
        body: JSON.stringify(answer),
      };
      const byDocument = responseProblems(ajv, documents.api, "POST", "/api/v1/account/deposit", sent).length === 0;
      let byPage = true;
      try {
        paymentUrlFrom(answer);
      } catch {
        byPage = false;
      }
      expect([answer, byDocument]).toEqual([answer, byPage]);
    }
  });
});
