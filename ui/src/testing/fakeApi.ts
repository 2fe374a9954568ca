// A stand-in for the API server in page tests: a fetch function that records every request and
// answers from handlers by method and path.
import type { FetchFn } from "../lib/apiClient";

export interface RecordedRequest {
  method: string;
  /** The path after the origin, query included. */
  path: string;
  /** Header names in lower case, in the order sent. */
  headers: Record<string, string>;
  headerNames: string[];
  /** The body parsed as JSON, or the raw text when it is not JSON, or undefined when absent. */
  body: unknown;
  rawBody: string | undefined;
}

/** An answer: a status with a body (an object is sent as JSON, a string as it stands), or no answer at all. */
export type FakeAnswer = { status: number; body?: unknown } | { networkError: string };

export type FakeHandler = (request: RecordedRequest) => FakeAnswer | Promise<FakeAnswer>;

/** Every request of the fakes that keep to the API document, until testSetup takes them for its check. */
const contractRequests: RecordedRequest[] = [];

/** The requests sent since the last call, for the check of each test against the API document. */
export function takeContractRequests(): RecordedRequest[] {
  return contractRequests.splice(0);
}

export interface FakeApiOptions {
  /**
   * Whether the requests must keep to the API document (docs/api/openapi.yaml); off only where
   * a test sends made-up paths or bodies to the client itself.
   */
  contract?: boolean;
}

export class FakeApi {
  readonly requests: RecordedRequest[] = [];
  private handlers = new Map<string, FakeHandler>();
  private readonly contract: boolean;

  constructor(
    readonly origin = "https://api.test",
    options: FakeApiOptions = {},
  ) {
    this.contract = options.contract ?? true;
  }

  /** Answers `method path` with the handler's answer; unhandled requests get a 404. */
  on(method: string, path: string, handler: FakeHandler | FakeAnswer): this {
    this.handlers.set(`${method} ${path}`, typeof handler === "function" ? handler : () => handler);
    return this;
  }

  /** Requests sent to one path, in order. */
  requestsTo(path: string, method?: string): RecordedRequest[] {
    return this.requests.filter((r) => r.path === path && (method === undefined || r.method === method));
  }

  readonly fetch: FetchFn = async (input, init) => {
    if (!input.startsWith(this.origin + "/")) throw new TypeError(`unexpected origin: ${input}`);
    const headers: Record<string, string> = {};
    const headerNames: string[] = [];
    for (const [name, value] of Object.entries((init.headers ?? {}) as Record<string, string>)) {
      headers[name.toLowerCase()] = value;
      headerNames.push(name.toLowerCase());
    }
    const rawBody = typeof init.body === "string" ? init.body : undefined;
    let body: unknown = rawBody;
    if (rawBody !== undefined) {
      try {
        body = JSON.parse(rawBody);
      } catch {
        body = rawBody;
      }
    }
    const request: RecordedRequest = {
      method: init.method ?? "GET",
      path: input.slice(this.origin.length),
      headers,
      headerNames,
      body,
      rawBody,
    };
    this.requests.push(request);
    if (this.contract) contractRequests.push(request);
    const handler = this.handlers.get(`${request.method} ${request.path}`);
    const answer: FakeAnswer = handler
      ? await handler(request)
      : { status: 404, body: { error: { code: "NOT_FOUND", message: "Не найдено" } } };
    if ("networkError" in answer) throw new TypeError(answer.networkError);
    const text =
      answer.body === undefined ? "" : typeof answer.body === "string" ? answer.body : JSON.stringify(answer.body);
    return new Response(answer.status === 204 ? null : text, {
      status: answer.status,
      headers: { "content-type": "application/json" },
    });
  };
}

/** A token answer of the fake server; tokens are long enough for the credential store. */
export function tokenAnswer(n: number, username = "player"): { status: number; body: unknown } {
  return {
    status: 200,
    body: {
      accessToken: `access-${n}`,
      refreshToken: `refresh-${n}-${"r".repeat(40)}`,
      user: { username, email: `${username}@example.test`, balance: 0, twoFactorEnabled: false, hdSkinEnabled: false },
    },
  };
}

/** A promise with its settle functions exposed, to hold an answer back until the test releases it. */
export function deferred<T>(): { promise: Promise<T>; resolve: (value: T) => void; reject: (reason: unknown) => void } {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
