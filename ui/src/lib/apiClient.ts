// The page's one client of the launcher's API server. The access token and the signed-in user live
// in page memory only; the refresh token lives in the system's credential store and is reached only
// through the three token commands, inside the desktop shell.
import type {
  AccountDetails,
  AccountOperation,
  AccountOperationResult,
  AccountUser,
  GameSession,
  LauncherConfig,
  LoginResult,
  ProfileList,
  ReauthResult,
  RegistrationRequest,
  RequestOptions,
  ServerStatus,
  SignedManifest,
  TokenResponse,
  TwoFactorSetup,
  UserResult,
} from "./apiTypes";
import { invoke, isDesktopShell } from "./bridge";
import { errorText } from "./errors";

/** The API server's origin unless the build names another one (demo builds do). */
export const DEFAULT_API_ORIGIN = "https://api.zorvek.example";

/** Shown when a sign-in answer does not carry the session's tokens. */
export const MISSING_TOKENS_TEXT = "Сервер не выдал данные для входа. Попробуйте ещё раз.";

/** A failed answer of the API server: the server's message (or "HTTP <status>"), the status, the error code. */
export class ApiRequestError extends Error {
  constructor(
    message: string,
    readonly status: number,
    readonly code: string | null,
  ) {
    super(message);
    this.name = "ApiRequestError";
  }
}

export type FetchFn = (input: string, init: RequestInit) => Promise<Response>;

export interface ApiClientOptions {
  /** The HTTPS origin of the API server, without a trailing slash. */
  baseUrl: string;
  /** Defaults to the global fetch, looked up at each call. */
  fetch?: FetchFn;
  /** A monotonic millisecond clock; defaults to performance.now. */
  now?: () => number;
}

/** The diagnostic operation name of a request path; the first matching rule wins. */
export function operationNameForPath(path: string): string {
  if (path === "/api/v1/profiles") return "profiles_list";
  if (path === "/api/v1/launcher/config") return "launcher_config";
  if (path === "/api/v1/game/session") return "game_session";
  if (path.includes("/manifest")) return "profile_manifest";
  if (path.includes("/status")) return "profile_status";
  if (path.startsWith("/api/v1/auth/")) return "authentication";
  return "api_request";
}

// Paths whose 401 may also mean a refused re-authentication token, so only an explicitly invalid
// access token is worth a rotation.
const REAUTHENTICATED_PATHS = new Set([
  "/api/v1/auth/reauth",
  "/api/v1/auth/2fa/setup",
  "/api/v1/auth/2fa/enable",
  "/api/v1/auth/2fa/disable",
]);

export const ACCESS_TOKEN_INVALID = "ACCESS_TOKEN_INVALID";

function errorMember(body: unknown): { code?: unknown; message?: unknown } | undefined {
  if (!body || typeof body !== "object") return undefined;
  const error = (body as { error?: unknown }).error;
  return error && typeof error === "object" ? (error as { code?: unknown; message?: unknown }) : undefined;
}

function errorCode(body: unknown): string | null {
  const code = errorMember(body)?.code;
  return typeof code === "string" ? code : null;
}

/** Whether a 401 answer to `path` may be repeated once after a token rotation. */
export function repeatQualifies(path: string, body: unknown): boolean {
  if (REAUTHENTICATED_PATHS.has(path) || path.startsWith("/api/v1/account/")) {
    return errorCode(body) === ACCESS_TOKEN_INVALID;
  }
  // Sign-in, registration, verification and sign-out are never repeated.
  return !path.startsWith("/api/v1/auth/");
}

/** The text of a failed answer: the server's message when it sent one, else "HTTP <status>". */
export function failureText(body: unknown, status: number): string {
  const message = errorMember(body)?.message;
  return typeof message === "string" ? message : `HTTP ${status}`;
}

/** Records one request in the diagnostic log; inside the shell only, not awaited, failures ignored. */
export function recordDiagnostic(
  code: string,
  operation: string,
  outcome: string,
  elapsedMs: number,
  status: number | null = null,
): void {
  if (!isDesktopShell()) return;
  const elapsed = Number.isFinite(elapsedMs) ? Math.max(0, Math.round(elapsedMs)) : 0;
  invoke("record_diagnostic_event", { code, operation, outcome, elapsedMs: elapsed, status }).catch(() => undefined);
}

async function readJson(response: Response): Promise<unknown> {
  let text: string;
  try {
    text = await response.text();
  } catch {
    return null;
  }
  if (text.trim() === "") return null;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return null;
  }
}

function isOk(status: number): boolean {
  return status >= 200 && status < 300;
}

/** A refresh answer that proves the stored token is dead; anything else may pass with time. */
function refreshRefused(status: number): boolean {
  return status === 400 || status === 401 || status === 403;
}

function isTokenResponse(value: unknown): value is TokenResponse {
  if (!value || typeof value !== "object") return false;
  const v = value as Partial<Record<keyof TokenResponse, unknown>>;
  return (
    typeof v.accessToken === "string" &&
    v.accessToken !== "" &&
    typeof v.refreshToken === "string" &&
    v.refreshToken !== "" &&
    !!v.user &&
    typeof v.user === "object"
  );
}

/** Calls a command; a rejection becomes an Error carrying the command's own text. */
async function command<T>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  try {
    return await invoke<T>(name, args);
  } catch (reason) {
    throw reason instanceof Error ? reason : new Error(errorText(reason));
  }
}

function post(body: unknown, headers?: Record<string, string>): RequestOptions {
  return { method: "POST", body: typeof body === "string" ? body : JSON.stringify(body), headers };
}

function reauthHeader(reauthToken: string): Record<string, string> {
  return { "x-reauth-token": reauthToken };
}

export class ApiClient {
  /** The bearer credential; the empty text while none is held. */
  accessToken = "";
  user: AccountUser | null = null;
  private refreshPromise: Promise<TokenResponse | null> | null = null;
  readonly baseUrl: string;
  private readonly fetchImpl: FetchFn;
  private readonly now: () => number;

  constructor(options: ApiClientOptions) {
    this.baseUrl = options.baseUrl.replace(/\/+$/, "");
    this.fetchImpl = options.fetch ?? ((input, init) => globalThis.fetch(input, init));
    this.now = options.now ?? (() => performance.now());
  }

  /** Sends one request to the API server and answers its parsed JSON body (null when empty). */
  async request<T = unknown>(path: string, options: RequestOptions = {}, retryAllowed = true): Promise<T> {
    const started = this.now();
    const operation = operationNameForPath(path);
    const sentToken = this.accessToken;
    let response: Response;
    try {
      response = await this.fetchImpl(this.baseUrl + path, {
        method: options.method ?? "GET",
        body: options.body,
        headers: this.headers(options.headers),
      });
    } catch (reason) {
      recordDiagnostic("VL-API-109", operation, "network_error", this.now() - started, null);
      throw reason instanceof Error ? reason : new Error(errorText(reason));
    }
    const ok = isOk(response.status);
    recordDiagnostic(
      ok ? "VL-API-101" : "VL-API-108",
      operation,
      ok ? "ok" : "http_error",
      this.now() - started,
      response.status,
    );
    const body = await readJson(response);
    if (response.status === 401 && retryAllowed && this.accessToken !== "" && repeatQualifies(path, body)) {
      // A rotation that finished while this request was under way already gave a new token.
      const renewed = this.accessToken !== sentToken ? true : (await this.rotateRefreshToken()) !== null;
      if (renewed) return this.request<T>(path, options, false);
    }
    if (!ok) throw new ApiRequestError(failureText(body, response.status), response.status, errorCode(body));
    return body as T;
  }

  /** Takes over a token answer: memory first, then the refresh token into the credential store. */
  async accept(tokens: TokenResponse): Promise<TokenResponse> {
    if (!isTokenResponse(tokens)) throw new Error(MISSING_TOKENS_TEXT);
    this.accessToken = tokens.accessToken;
    this.user = tokens.user;
    if (isDesktopShell()) await command("store_refresh_token", { token: tokens.refreshToken });
    return tokens;
  }

  /** Renews the session with the stored refresh token; one rotation at a time. Null when none. */
  rotateRefreshToken(): Promise<TokenResponse | null> {
    if (!isDesktopShell()) return Promise.resolve(null);
    if (this.refreshPromise) return this.refreshPromise;
    const rotation = this.heldRotation().finally(() => {
      if (this.refreshPromise === rotation) this.refreshPromise = null;
    });
    this.refreshPromise = rotation;
    return rotation;
  }

  // The launcher does not leave for its own update while a rotation is in flight: an exit between
  // the server's rotation and the storing of the new token would sign the player out. Once an
  // update is leaving, no rotation begins, and the stored token stays for the new launcher.
  private async heldRotation(): Promise<TokenResponse | null> {
    await command("begin_token_rotation");
    try {
      return await this.rotate();
    } finally {
      invoke("end_token_rotation").catch(() => undefined);
    }
  }

  private async rotate(): Promise<TokenResponse | null> {
    const stored = await command<string | null>("load_refresh_token");
    if (typeof stored !== "string" || stored === "") return null;
    let response: Response;
    try {
      response = await this.fetchImpl(this.baseUrl + "/api/v1/auth/refresh", {
        method: "POST",
        body: JSON.stringify({ refreshToken: stored }),
        headers: { "content-type": "application/json" },
      });
    } catch {
      // Offline: the stored token is still good for a later start.
      return null;
    }
    if (!isOk(response.status)) {
      if (refreshRefused(response.status)) await this.endSession();
      // A server fault or a rate limit says nothing about the token; keep it.
      return null;
    }
    // The server has taken the stored token in exchange for a new one, so it is spent either way.
    const body = await readJson(response);
    try {
      return await this.accept(body as TokenResponse);
    } catch {
      await this.endSession();
      return null;
    }
  }

  // The screens are not told: they keep showing the player until a sign-out, and later requests
  // go without a bearer.
  private async endSession(): Promise<void> {
    try {
      await command("clear_refresh_token");
    } finally {
      this.accessToken = "";
      this.user = null;
    }
  }

  async login(identity: string, password: string): Promise<LoginResult> {
    const answer = await this.request<LoginResult>("/api/v1/auth/login", post({ identity, password }));
    if (answer && typeof answer === "object" && "accessToken" in answer) {
      return this.accept(answer as TokenResponse);
    }
    return answer;
  }

  async verifyTwoFactor(ticket: string, code: string): Promise<TokenResponse> {
    return this.accept(await this.request<TokenResponse>("/api/v1/auth/2fa/verify", post({ ticket, code })));
  }

  async register(form: RegistrationRequest): Promise<TokenResponse> {
    const { username, email, password, terms, privacy } = form;
    const body = { username, email, password, terms, privacy };
    return this.accept(await this.request<TokenResponse>("/api/v1/auth/register", post(body)));
  }

  reauthenticate(password: string, code?: string): Promise<ReauthResult> {
    const body = code ? { password, totp: code } : { password };
    return this.request<ReauthResult>("/api/v1/auth/reauth", post(body));
  }

  setupTwoFactor(reauthToken: string): Promise<TwoFactorSetup> {
    return this.request<TwoFactorSetup>("/api/v1/auth/2fa/setup", post("{}", reauthHeader(reauthToken)));
  }

  async enableTwoFactor(reauthToken: string, setupToken: string, code: string): Promise<AccountUser> {
    const answer = await this.request<UserResult>(
      "/api/v1/auth/2fa/enable",
      post({ setupToken, code }, reauthHeader(reauthToken)),
    );
    this.user = answer.user;
    return answer.user;
  }

  async disableTwoFactor(reauthToken: string, code: string): Promise<AccountUser> {
    const answer = await this.request<UserResult>("/api/v1/auth/2fa/disable", post({ code }, reauthHeader(reauthToken)));
    this.user = answer.user;
    return answer.user;
  }

  account(): Promise<AccountDetails> {
    return this.request<AccountDetails>("/api/v1/account");
  }

  accountOperation(
    operation: AccountOperation,
    body: object,
    reauthToken?: string,
  ): Promise<AccountOperationResult> {
    const headers = reauthToken ? reauthHeader(reauthToken) : undefined;
    return this.request<AccountOperationResult>(`/api/v1/account/${encodeURIComponent(operation)}`, post(body, headers));
  }

  /** Restores the session from the stored refresh token; null when there is none to restore. */
  restore(): Promise<TokenResponse | null> {
    return this.rotateRefreshToken();
  }

  /**
   * Signs out: tells the server (its answer does not matter), deletes the stored credential and
   * always empties the session in memory. Fails when the credential could not be deleted.
   */
  async logout(): Promise<void> {
    try {
      if (!isDesktopShell()) return;
      let stored: string | null = null;
      try {
        stored = await command<string | null>("load_refresh_token");
      } catch {
        // Unreadable: the deletion below still runs and reports the store's state.
      }
      if (typeof stored === "string" && stored !== "") {
        await this.request("/api/v1/auth/logout", post({ refreshToken: stored })).catch(() => undefined);
      }
      await command("clear_refresh_token");
    } finally {
      this.accessToken = "";
      this.user = null;
    }
  }

  profiles(): Promise<ProfileList> {
    return this.request<ProfileList>("/api/v1/profiles");
  }

  launcherConfig(): Promise<LauncherConfig> {
    return this.request<LauncherConfig>("/api/v1/launcher/config");
  }

  manifest(profileId: string): Promise<SignedManifest> {
    return this.request<SignedManifest>(`/api/v1/profiles/${encodeURIComponent(profileId)}/manifest`);
  }

  serverStatus(profileId: string): Promise<ServerStatus> {
    return this.request<ServerStatus>(`/api/v1/profiles/${encodeURIComponent(profileId)}/status`);
  }

  gameSession(profileId: string, profileVersion: string, clientNonce: string): Promise<GameSession> {
    return this.request<GameSession>("/api/v1/game/session", post({ profileId, profileVersion, clientNonce }));
  }

  // content-type, then the bearer while one is held, then the caller's; a later name replaces.
  private headers(extra: Record<string, string> | undefined): Record<string, string> {
    const headers: Record<string, string> = { "content-type": "application/json" };
    if (this.accessToken !== "") headers.authorization = `Bearer ${this.accessToken}`;
    for (const [name, value] of Object.entries(extra ?? {})) headers[name.toLowerCase()] = value;
    return headers;
  }
}

function configuredOrigin(): string {
  const configured = (import.meta.env.VITE_VELK_API_ORIGIN as string | undefined)?.trim();
  return configured ? configured : DEFAULT_API_ORIGIN;
}

/** The one client of the page, shared by every screen. */
export const apiClient = new ApiClient({ baseUrl: configuredOrigin() });
