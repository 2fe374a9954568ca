import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, FakeApi, tokenAnswer, type FakeAnswer } from "../testing/fakeApi";
import { FakeShell, installFakeShell, Rejection } from "../testing/fakeShell";
import { ApiClient, ApiRequestError, MISSING_TOKENS_TEXT, operationNameForPath } from "./apiClient";
import type { RequestOptions, TokenResponse } from "./apiTypes";

type Method = NonNullable<RequestOptions["method"]>;
import * as bridge from "./bridge";

// Every command goes through the bridge's invoke; wrapping it lets the tests outside the shell
// prove that none is attempted at all.
vi.mock("./bridge", async (importOriginal) => {
  const actual = await importOriginal<typeof import("./bridge")>();
  return { ...actual, invoke: vi.fn(actual.invoke) };
});

const ORIGIN = "https://api.test";

let api: FakeApi;
let shell: FakeShell;
let stored: string | null;
let clock: number;

function newClient(): ApiClient {
  return new ApiClient({ baseUrl: ORIGIN, fetch: api.fetch, now: () => clock });
}

// The credential store as the shell keeps it.
function withCredentialStore(target: FakeShell, initial: string | null): void {
  stored = initial;
  target
    .on("load_refresh_token", () => stored)
    .on("store_refresh_token", (args) => {
      stored = args.token as string;
      return null;
    })
    .on("clear_refresh_token", () => {
      stored = null;
      return null;
    });
}

async function signedIn(client: ApiClient, n = 1): Promise<void> {
  await client.accept(tokenAnswer(n).body as TokenResponse);
}

const refreshCalls = () => api.requestsTo("/api/v1/auth/refresh");

beforeEach(() => {
  // The client is driven with made-up paths and bodies here; apiContract.test.ts sends its real ones.
  api = new FakeApi(ORIGIN, { contract: false });
  shell = new FakeShell("main");
  installFakeShell(shell);
  withCredentialStore(shell, null);
  clock = 1000;
  vi.mocked(bridge.invoke).mockClear();
});

afterEach(() => installFakeShell(undefined));

describe("request", () => {
  it("sends content-type first, the bearer while held, then the caller's headers replacing by name", async () => {
    const client = newClient();
    api.on("GET", "/api/v1/profiles", { status: 200, body: { profiles: [] } });
    await client.profiles();
    await signedIn(client, 7);
    api.on("POST", "/api/v1/auth/2fa/setup", { status: 200, body: { otpauthUri: "u", secret: "s", setupToken: "t" } });
    await client.setupTwoFactor("reauth-1");
    await client.request("/api/v1/profiles", { headers: { "Content-Type": "text/plain", Authorization: "Bearer other" } });

    const [anonymous, setup, replaced] = api.requests;
    expect(anonymous?.headerNames).toEqual(["content-type"]);
    expect(anonymous?.headers["content-type"]).toBe("application/json");
    expect(setup?.headerNames).toEqual(["content-type", "authorization", "x-reauth-token"]);
    expect(setup?.headers).toMatchObject({ authorization: "Bearer access-7", "x-reauth-token": "reauth-1" });
    expect(setup?.rawBody).toBe("{}");
    expect(replaced?.headerNames).toEqual(["content-type", "authorization"]);
    expect(replaced?.headers).toEqual({ "content-type": "text/plain", authorization: "Bearer other" });
  });

  it("percent-encodes profile ids and operation names in paths and sends the documented bodies", async () => {
    const client = newClient();
    api.on("GET", "/api/v1/profiles/a%2Fb%20c/manifest", { status: 200, body: { files: [] } });
    api.on("GET", "/api/v1/profiles/a%2Fb%20c/status", { status: 200, body: { online: true, players: 1 } });
    api.on("POST", "/api/v1/game/session", { status: 200, body: { username: "p", uuid: "u", token: "t" } });
    api.on("POST", "/api/v1/account/hd-subscription", { status: 200, body: {} });
    api.on("POST", "/api/v1/auth/reauth", { status: 200, body: { reauthToken: "r" } });
    await client.manifest("a/b c");
    await client.serverStatus("a/b c");
    await client.gameSession("a/b c", "v5", "nonce-1");
    await client.accountOperation("hd-subscription", { months: 3, requestId: "id-1" });
    await client.reauthenticate("secret");
    await client.reauthenticate("secret", "123456");

    expect(api.requests.map((r) => `${r.method} ${r.path}`)).toEqual([
      "GET /api/v1/profiles/a%2Fb%20c/manifest",
      "GET /api/v1/profiles/a%2Fb%20c/status",
      "POST /api/v1/game/session",
      "POST /api/v1/account/hd-subscription",
      "POST /api/v1/auth/reauth",
      "POST /api/v1/auth/reauth",
    ]);
    expect(api.requests.map((r) => r.body)).toEqual([
      undefined,
      undefined,
      { profileId: "a/b c", profileVersion: "v5", clientNonce: "nonce-1" },
      { months: 3, requestId: "id-1" },
      { password: "secret" },
      { password: "secret", totp: "123456" },
    ]);
  });

  it.each<[string, { status: number; body?: unknown }, { value: unknown } | { failure: string }]>([
    ["2xx with an empty body", { status: 200 }, { value: null }],
    ["204 without content", { status: 204 }, { value: null }],
    ["2xx with a body that is not JSON", { status: 200, body: "<html>" }, { value: null }],
    ["2xx with JSON", { status: 201, body: { ok: 1 } }, { value: { ok: 1 } }],
    ["error with a message", { status: 409, body: { error: { code: "X", message: "Имя занято" } } }, { failure: "Имя занято" }],
    ["error with an empty message", { status: 400, body: { error: { code: "X", message: "" } } }, { failure: "" }],
    ["error without a message", { status: 500, body: { error: { code: "X" } } }, { failure: "HTTP 500" }],
    ["error that is not JSON", { status: 502, body: "Bad gateway" }, { failure: "HTTP 502" }],
  ])("answers %s as expected", async (_name, answer, expected) => {
    const client = newClient();
    api.on("GET", "/api/v1/thing", answer);
    const result = client.request("/api/v1/thing");
    if ("value" in expected) await expect(result).resolves.toEqual(expected.value);
    else {
      const error = await result.catch((e: unknown) => e);
      expect(error).toBeInstanceOf(ApiRequestError);
      expect((error as ApiRequestError).message).toBe(expected.failure);
      expect((error as ApiRequestError).status).toBe(answer.status);
    }
  });

  it("fails with the web view's own text when no answer arrives", async () => {
    api.on("GET", "/api/v1/profiles", { networkError: "Failed to fetch" });
    await expect(newClient().profiles()).rejects.toThrow("Failed to fetch");
  });
});

describe("diagnostics", () => {
  it.each<[string, Method, FakeAnswer, string, string, number | null]>([
    ["/api/v1/profiles", "GET", { status: 200, body: {} }, "VL-API-101", "ok", 200],
    ["/api/v1/launcher/config", "GET", { status: 503 }, "VL-API-108", "http_error", 503],
    ["/api/v1/auth/login", "POST", { status: 401, body: { error: { code: "BAD", message: "m" } } }, "VL-API-108", "http_error", 401],
    ["/api/v1/game/session", "POST", { networkError: "connection refused" }, "VL-API-109", "network_error", null],
  ])("records %s %s", async (path, method, answer, code, outcome, status) => {
    api.on(method, path, async () => {
      clock += 12.6;
      return answer;
    });
    await newClient()
      .request(path, { method })
      .catch(() => undefined);
    expect(shell.callsOf("record_diagnostic_event")).toEqual([
      { code, operation: operationNameForPath(path), outcome, elapsedMs: 13, status },
    ]);
  });

  it("never lets a failed record affect the request, and never waits for it", async () => {
    const never = deferred<unknown>();
    shell.on("record_diagnostic_event", () => never.promise);
    api.on("GET", "/api/v1/profiles", { status: 200, body: { profiles: [] } });
    await expect(newClient().profiles()).resolves.toEqual({ profiles: [] });
    shell.on("record_diagnostic_event", () => new Rejection("Некорректное событие диагностики"));
    await expect(newClient().profiles()).resolves.toEqual({ profiles: [] });
  });

  it("records a clock that ran backwards as 0 ms", async () => {
    api.on("GET", "/api/v1/profiles", async () => {
      clock -= 5;
      return { status: 200, body: {} };
    });
    await newClient().profiles();
    expect(shell.callsOf("record_diagnostic_event")[0]?.elapsedMs).toBe(0);
  });

  it.each([
    ["/api/v1/profiles", "profiles_list"],
    ["/api/v1/launcher/config", "launcher_config"],
    ["/api/v1/game/session", "game_session"],
    ["/api/v1/profiles/main/manifest", "profile_manifest"],
    ["/api/v1/profiles/main/status", "profile_status"],
    ["/api/v1/auth/status", "profile_status"],
    ["/api/v1/auth/refresh", "authentication"],
    ["/api/v1/profiles/", "api_request"],
    ["/api/v1/account", "api_request"],
  ])("names %s as %s", (path, operation) => {
    expect(operationNameForPath(path)).toBe(operation);
  });
});

describe("the one repeat after 401", () => {
  const INVALID = { error: { code: "ACCESS_TOKEN_INVALID", message: "Токен истёк" } };
  const OTHER = { error: { code: "REAUTH_REQUIRED", message: "Подтвердите пароль" } };

  it.each<[string, Method, object, boolean, boolean]>([
    // path, method, error body, token held, repeated
    ["/api/v1/account", "GET", OTHER, true, true],
    ["/api/v1/profiles", "GET", {}, true, true],
    ["/api/v1/game/session", "POST", OTHER, true, true],
    ["/api/v1/account/email", "POST", INVALID, true, true],
    ["/api/v1/account/email", "POST", OTHER, true, false],
    ["/api/v1/account/skin", "POST", {}, true, false],
    ["/api/v1/auth/reauth", "POST", INVALID, true, true],
    ["/api/v1/auth/reauth", "POST", OTHER, true, false],
    ["/api/v1/auth/2fa/setup", "POST", INVALID, true, true],
    ["/api/v1/auth/2fa/enable", "POST", OTHER, true, false],
    ["/api/v1/auth/2fa/disable", "POST", INVALID, true, true],
    ["/api/v1/auth/login", "POST", INVALID, true, false],
    ["/api/v1/auth/logout", "POST", INVALID, true, false],
    ["/api/v1/auth/2fa/verify", "POST", INVALID, true, false],
    ["/api/v1/account", "GET", INVALID, false, false],
    ["/api/v1/account/email", "POST", INVALID, false, false],
  ])("%s %s with %j, token held %s: repeated %s", async (path, method, errorBody, tokenHeld, repeated) => {
    const client = newClient();
    if (tokenHeld) await signedIn(client, 1);
    stored = "refresh-stored-" + "s".repeat(40);
    api.on("POST", "/api/v1/auth/refresh", tokenAnswer(2));
    api.on(method, path, (request) =>
      request.headers.authorization === "Bearer access-2"
        ? { status: 200, body: { done: true } }
        : { status: 401, body: errorBody },
    );

    const outcome = await client.request(path, { method, body: method === "POST" ? '{"a":1}' : undefined }).then(
      (value) => ({ value }),
      (error: unknown) => ({ error: (error as Error).message }),
    );

    expect(refreshCalls()).toHaveLength(repeated ? 1 : 0);
    const sent = api.requestsTo(path, method);
    if (repeated) {
      expect(outcome).toEqual({ value: { done: true } });
      expect(sent).toHaveLength(2);
      expect(sent[1]?.rawBody).toBe(sent[0]?.rawBody);
    } else {
      expect(outcome).toEqual({ error: (errorBody as typeof INVALID).error?.message ?? "HTTP 401" });
      expect(sent).toHaveLength(1);
    }
  });

  it("does not repeat when the caller forbids it", async () => {
    const client = newClient();
    await signedIn(client);
    api.on("GET", "/api/v1/account", { status: 401, body: INVALID });
    await expect(client.request("/api/v1/account", {}, false)).rejects.toThrow("Токен истёк");
    expect(refreshCalls()).toHaveLength(0);
  });

  it("repeats with the caller's headers and fails with the second 401's message, without a third try", async () => {
    const client = newClient();
    await signedIn(client);
    stored = "refresh-stored-" + "s".repeat(40);
    api.on("POST", "/api/v1/auth/refresh", tokenAnswer(2));
    let n = 0;
    api.on("POST", "/api/v1/account/password", () => ({
      status: 401,
      body: { error: { code: "ACCESS_TOKEN_INVALID", message: `отказ ${++n}` } },
    }));
    await expect(client.accountOperation("password", { password: "p" }, "reauth-9")).rejects.toThrow("отказ 2");
    const sent = api.requestsTo("/api/v1/account/password");
    expect(sent.map((r) => [r.headers.authorization, r.headers["x-reauth-token"]])).toEqual([
      ["Bearer access-1", "reauth-9"],
      ["Bearer access-2", "reauth-9"],
    ]);
    expect(refreshCalls()).toHaveLength(1);
  });

  it("fails with the first answer's message when the rotation yields nothing", async () => {
    const client = newClient();
    await signedIn(client);
    stored = null;
    api.on("GET", "/api/v1/account", { status: 401, body: INVALID });
    await expect(client.account()).rejects.toThrow("Токен истёк");
    expect(refreshCalls()).toHaveLength(0);
    expect(client.accessToken).toBe("access-1");
  });

  it("lets three concurrent 401s share one refresh and repeats each once with the new token", async () => {
    const client = newClient();
    await signedIn(client);
    stored = "refresh-stored-" + "s".repeat(40);
    const refreshAnswer = deferred<FakeAnswer>();
    api.on("POST", "/api/v1/auth/refresh", () => refreshAnswer.promise);
    const paths = ["/api/v1/account", "/api/v1/profiles", "/api/v1/launcher/config"];
    for (const path of paths) {
      api.on("GET", path, (request) =>
        request.headers.authorization === "Bearer access-2"
          ? { status: 200, body: { path } }
          : { status: 401, body: INVALID },
      );
    }

    const results = Promise.all(paths.map((path) => client.request(path)));
    await vi.waitFor(() => expect(refreshCalls()).toHaveLength(1), { timeout: 5000 });
    // Every first answer is in before the rotation settles.
    await vi.waitFor(() => expect(api.requests.filter((r) => r.method === "GET")).toHaveLength(3), { timeout: 5000 });
    refreshAnswer.resolve(tokenAnswer(2));

    expect(await results).toEqual(paths.map((path) => ({ path })));
    expect(refreshCalls()).toHaveLength(1);
    expect(refreshCalls()[0]?.body).toEqual({ refreshToken: "refresh-stored-" + "s".repeat(40) });
    for (const path of paths) {
      expect(api.requestsTo(path).map((r) => r.headers.authorization)).toEqual(["Bearer access-1", "Bearer access-2"]);
    }
    expect(stored).toBe(tokenAnswer(2).body && (tokenAnswer(2).body as TokenResponse).refreshToken);
  });

  it("repeats without a second rotation a 401 that arrives after another request renewed the token", async () => {
    const client = newClient();
    await signedIn(client);
    stored = "refresh-stored-" + "s".repeat(40);
    api.on("POST", "/api/v1/auth/refresh", tokenAnswer(2));
    const lateAnswer = deferred<FakeAnswer>();
    api.on("GET", "/api/v1/profiles", (request) =>
      request.headers.authorization === "Bearer access-2" ? { status: 200, body: { late: true } } : lateAnswer.promise,
    );
    api.on("GET", "/api/v1/account", (request) =>
      request.headers.authorization === "Bearer access-2" ? { status: 200, body: { early: true } } : { status: 401, body: INVALID },
    );
    const late = client.profiles();
    await expect(client.account()).resolves.toEqual({ early: true });
    lateAnswer.resolve({ status: 401, body: INVALID });
    await expect(late).resolves.toEqual({ late: true });
    expect(refreshCalls()).toHaveLength(1);
  });
});

describe("token rotation", () => {
  it("sends nothing and changes nothing when no refresh token is stored", async () => {
    for (const nothing of [null, ""]) {
      const client = newClient();
      await signedIn(client);
      stored = nothing;
      await expect(client.rotateRefreshToken()).resolves.toBeNull();
      expect(client.accessToken).toBe("access-1");
      expect(client.user?.username).toBe("player");
    }
    expect(refreshCalls()).toHaveLength(0);
    expect(shell.callsOf("clear_refresh_token")).toHaveLength(0);
  });

  it("exchanges the stored token: bare request, new tokens in memory, new refresh token stored", async () => {
    const client = newClient();
    stored = "refresh-old-" + "o".repeat(40);
    api.on("POST", "/api/v1/auth/refresh", tokenAnswer(5, "alex"));
    const session = await client.restore();
    expect(session?.user.username).toBe("alex");
    expect(client.accessToken).toBe("access-5");
    expect(client.user?.username).toBe("alex");
    expect(stored).toBe((tokenAnswer(5).body as TokenResponse).refreshToken);
    const [refresh] = refreshCalls();
    expect(refresh?.headerNames).toEqual(["content-type"]);
    expect(refresh?.body).toEqual({ refreshToken: "refresh-old-" + "o".repeat(40) });
    // The refresh itself is not a diagnosed request.
    expect(shell.callsOf("record_diagnostic_event")).toEqual([]);
  });

  it.each<[string, FakeAnswer, "cleared" | "kept"]>([
    ["400", { status: 400, body: { error: { code: "BAD", message: "bad" } } }, "cleared"],
    ["401", { status: 401 }, "cleared"],
    ["403", { status: 403 }, "cleared"],
    ["2xx without tokens", { status: 200, body: { user: { username: "x" } } }, "cleared"],
    ["2xx that is not JSON", { status: 200, body: "oops" }, "cleared"],
    ["500", { status: 500 }, "kept"],
    ["503", { status: 503 }, "kept"],
    ["429", { status: 429 }, "kept"],
    ["no answer", { networkError: "Could not connect" }, "kept"],
  ])("after a refresh answered %s the stored token is %s", async (_name, answer, fate) => {
    const client = newClient();
    await signedIn(client);
    const token = "refresh-held-" + "h".repeat(40);
    stored = token;
    api.on("POST", "/api/v1/auth/refresh", answer);

    await expect(client.rotateRefreshToken()).resolves.toBeNull();

    if (fate === "cleared") {
      expect(stored).toBeNull();
      expect(client.accessToken).toBe("");
      expect(client.user).toBeNull();
    } else {
      expect(stored).toBe(token);
      expect(shell.callsOf("clear_refresh_token")).toHaveLength(0);
      expect(client.accessToken).toBe("access-1");
    }
  });

  it("ends the session when the new refresh token cannot be stored", async () => {
    const client = newClient();
    stored = "refresh-held-" + "h".repeat(40);
    api.on("POST", "/api/v1/auth/refresh", tokenAnswer(3));
    shell.on("store_refresh_token", () => new Rejection("Некорректный токен"));
    await expect(client.restore()).resolves.toBeNull();
    expect(shell.callsOf("clear_refresh_token")).toHaveLength(1);
    expect(client.accessToken).toBe("");
    expect(client.user).toBeNull();
  });

  it("fails with the command's text when the store cannot be read or cleared", async () => {
    const client = newClient();
    shell.on("load_refresh_token", () => new Rejection("хранилище недоступно"));
    await expect(client.restore()).rejects.toThrow("хранилище недоступно");
    expect(api.requests).toHaveLength(0);

    await signedIn(client);
    withCredentialStore(shell, "refresh-held-" + "h".repeat(40));
    shell.on("clear_refresh_token", () => new Rejection("не удалось удалить"));
    api.on("POST", "/api/v1/auth/refresh", { status: 401 });
    await expect(client.restore()).rejects.toThrow("не удалось удалить");
    // The session in memory is gone even so.
    expect(client.accessToken).toBe("");
  });

  it("shares one rotation among concurrent callers and starts a fresh one after it settles", async () => {
    const client = newClient();
    stored = "refresh-held-" + "h".repeat(40);
    const answer = deferred<FakeAnswer>();
    api.on("POST", "/api/v1/auth/refresh", () => answer.promise);
    const first = client.rotateRefreshToken();
    const second = client.restore();
    await vi.waitFor(() => expect(refreshCalls()).toHaveLength(1), { timeout: 5000 });
    answer.resolve(tokenAnswer(4));
    expect((await first)?.accessToken).toBe("access-4");
    expect(await second).toBe(await first);

    api.on("POST", "/api/v1/auth/refresh", tokenAnswer(6));
    expect((await client.rotateRefreshToken())?.accessToken).toBe("access-6");
    expect(refreshCalls().map((r) => r.body)).toEqual([
      { refreshToken: "refresh-held-" + "h".repeat(40) },
      { refreshToken: (tokenAnswer(4).body as TokenResponse).refreshToken },
    ]);
  });
});

describe("a rotation and the launcher's own update", () => {
  const commandsSoFar = () =>
    shell.calls.map((c) => c.command).filter((name) => name !== "record_diagnostic_event");

  it("holds the launcher from before the stored token is read until the new one is stored", async () => {
    const client = newClient();
    stored = "refresh-held-" + "h".repeat(40);
    const answer = deferred<FakeAnswer>();
    api.on("POST", "/api/v1/auth/refresh", () => answer.promise);
    const rotation = client.rotateRefreshToken();
    const sharing = client.rotateRefreshToken();
    await vi.waitFor(() => expect(refreshCalls()).toHaveLength(1), { timeout: 5000 });
    // The server holds its answer: the rotation is in flight and the launcher held.
    expect(commandsSoFar()).toEqual(["begin_token_rotation", "load_refresh_token"]);
    answer.resolve(tokenAnswer(4));
    await rotation;
    await sharing;
    await vi.waitFor(() => expect(shell.callsOf("end_token_rotation")).toHaveLength(1), { timeout: 5000 });
    expect(commandsSoFar()).toEqual([
      "begin_token_rotation",
      "load_refresh_token",
      "store_refresh_token",
      "end_token_rotation",
    ]);
  });

  it.each<[string, FakeAnswer]>([
    ["a refusal", { status: 401 }],
    ["no answer", { networkError: "Could not connect" }],
  ])("lets the launcher go after %s too", async (_name, refreshAnswer) => {
    const client = newClient();
    stored = "refresh-held-" + "h".repeat(40);
    api.on("POST", "/api/v1/auth/refresh", refreshAnswer);
    await client.rotateRefreshToken();
    await vi.waitFor(() => expect(shell.callsOf("end_token_rotation")).toHaveLength(1), { timeout: 5000 });
    expect(shell.callsOf("begin_token_rotation")).toHaveLength(1);
  });

  it("begins no rotation once the launcher is leaving for its update: the stored token stays unspent", async () => {
    const client = newClient();
    const token = "refresh-held-" + "h".repeat(40);
    stored = token;
    const leaving =
      "Ошибка безопасного обновления лаунчера: лаунчер перезапускается, чтобы установить обновление; " +
      "запустите игру после перезапуска";
    shell.on("begin_token_rotation", () => new Rejection(leaving));
    api.on("POST", "/api/v1/auth/refresh", tokenAnswer(4));
    await expect(client.restore()).rejects.toThrow(leaving);
    expect(refreshCalls()).toHaveLength(0);
    expect(stored).toBe(token);
    expect(commandsSoFar()).toEqual(["begin_token_rotation"]);
  });
});

describe("signing in and out", () => {
  it("takes over a token answer: memory before the credential store", async () => {
    const client = newClient();
    const seen: string[] = [];
    shell.on("store_refresh_token", (args) => {
      seen.push(`${client.accessToken}|${client.user?.username}|${String(args.token)}`);
      return null;
    });
    api.on("POST", "/api/v1/auth/login", tokenAnswer(1, "steve"));
    const answer = await client.login("steve", "pw");
    expect(answer).toMatchObject({ accessToken: "access-1" });
    expect(seen).toEqual([`access-1|steve|${(tokenAnswer(1).body as TokenResponse).refreshToken}`]);
    expect(api.requests[0]?.body).toEqual({ identity: "steve", password: "pw" });
  });

  it("hands back a two-factor challenge or any tokenless answer unchanged, storing nothing", async () => {
    for (const body of [{ requiresTwoFactor: true, ticket: "t-1" }, { user: { username: "u" } }]) {
      const client = newClient();
      api.on("POST", "/api/v1/auth/login", { status: 200, body });
      await expect(client.login("u", "p")).resolves.toEqual(body);
      expect(client.accessToken).toBe("");
      expect(client.user).toBeNull();
    }
    expect(shell.callsOf("store_refresh_token")).toHaveLength(0);
  });

  it.each([
    ["a user but no tokens", { user: { username: "u" } }],
    ["an empty access token", { accessToken: "", refreshToken: "r".repeat(40), user: { username: "u" } }],
    ["no refresh token", { accessToken: "a", user: { username: "u" } }],
    ["no user", { accessToken: "a", refreshToken: "r".repeat(40) }],
  ])("refuses an answer with %s as a session", async (_name, body) => {
    const client = newClient();
    api.on("POST", "/api/v1/auth/login", { status: 200, body });
    api.on("POST", "/api/v1/auth/2fa/verify", { status: 200, body });
    api.on("POST", "/api/v1/auth/register", { status: 200, body });
    if ("accessToken" in body) await expect(client.login("u", "p")).rejects.toThrow(MISSING_TOKENS_TEXT);
    await expect(client.verifyTwoFactor("t", "123456")).rejects.toThrow(MISSING_TOKENS_TEXT);
    await expect(
      client.register({ username: "u", email: "u@e.test", password: "p".repeat(12), terms: true, privacy: true }),
    ).rejects.toThrow(MISSING_TOKENS_TEXT);
    expect(client.accessToken).toBe("");
    expect(shell.callsOf("store_refresh_token")).toHaveLength(0);
  });

  it("sends verification and registration bodies and fails with a refused token's command text", async () => {
    const client = newClient();
    api.on("POST", "/api/v1/auth/2fa/verify", tokenAnswer(1));
    api.on("POST", "/api/v1/auth/register", tokenAnswer(2));
    await client.verifyTwoFactor("ticket-1", "012345");
    shell.on("store_refresh_token", () => new Rejection("Некорректный токен"));
    await expect(
      client.register({ username: "new_one", email: "n@e.test", password: "p".repeat(12), terms: true, privacy: false }),
    ).rejects.toThrow("Некорректный токен");
    expect(api.requests.map((r) => r.body)).toEqual([
      { ticket: "ticket-1", code: "012345" },
      { username: "new_one", email: "n@e.test", password: "p".repeat(12), terms: true, privacy: false },
    ]);
  });

  it("stores the user of two-factor enabling and disabling", async () => {
    const client = newClient();
    await signedIn(client);
    api.on("POST", "/api/v1/auth/2fa/enable", { status: 200, body: { user: { username: "on", twoFactorEnabled: true } } });
    api.on("POST", "/api/v1/auth/2fa/disable", { status: 200, body: { user: { username: "off", twoFactorEnabled: false } } });
    expect((await client.enableTwoFactor("r1", "setup-1", "111111")).username).toBe("on");
    expect(client.user?.username).toBe("on");
    expect((await client.disableTwoFactor("r2", "222222")).username).toBe("off");
    expect(client.user?.username).toBe("off");
    expect(api.requests.map((r) => [r.body, r.headers["x-reauth-token"]])).toEqual([
      [{ setupToken: "setup-1", code: "111111" }, "r1"],
      [{ code: "222222" }, "r2"],
    ]);
  });

  it("signs out: tells the server with the stored token, deletes the credential, empties memory", async () => {
    const client = newClient();
    await signedIn(client);
    api.on("POST", "/api/v1/auth/logout", { status: 500 });
    await client.logout();
    const [logout] = api.requestsTo("/api/v1/auth/logout");
    expect(logout?.body).toEqual({ refreshToken: (tokenAnswer(1).body as TokenResponse).refreshToken });
    expect(logout?.headers.authorization).toBe("Bearer access-1");
    expect(stored).toBeNull();
    expect(client.accessToken).toBe("");
    expect(client.user).toBeNull();
  });

  it("signs out without a stored token without asking the server, and still deletes the credential", async () => {
    const client = newClient();
    await signedIn(client);
    stored = null;
    await client.logout();
    expect(api.requests).toHaveLength(0);
    expect(shell.callsOf("clear_refresh_token")).toHaveLength(1);
    expect(client.user).toBeNull();
  });

  it("empties the session and reports it when the credential cannot be deleted", async () => {
    const client = newClient();
    await signedIn(client);
    shell.on("clear_refresh_token", () => new Rejection("Secret Service недоступен"));
    api.on("POST", "/api/v1/auth/logout", { networkError: "offline" });
    await expect(client.logout()).rejects.toThrow("Secret Service недоступен");
    expect(client.accessToken).toBe("");
    expect(client.user).toBeNull();
  });
});

describe("outside the desktop shell", () => {
  it("calls no command at all while requests, sign-in, rotation and sign-out run", async () => {
    installFakeShell(undefined);
    const client = newClient();
    api.on("GET", "/api/v1/profiles", { status: 200, body: { profiles: [] } });
    api.on("POST", "/api/v1/auth/login", tokenAnswer(1));
    api.on("GET", "/api/v1/account", { status: 401, body: { error: { code: "ACCESS_TOKEN_INVALID", message: "m" } } });
    api.on("GET", "/api/v1/launcher/config", { networkError: "offline" });

    await client.profiles();
    await client.launcherConfig().catch(() => undefined);
    await client.login("u", "p");
    expect(client.accessToken).toBe("access-1");
    await expect(client.account()).rejects.toThrow("m");
    await expect(client.restore()).resolves.toBeNull();
    await client.logout();

    expect(client.accessToken).toBe("");
    expect(client.user).toBeNull();
    expect(bridge.invoke).not.toHaveBeenCalled();
    expect(api.requests.map((r) => r.path)).toEqual([
      "/api/v1/profiles",
      "/api/v1/launcher/config",
      "/api/v1/auth/login",
      "/api/v1/account",
    ]);
  });
});
