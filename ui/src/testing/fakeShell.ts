// A stand-in for the desktop shell's injected transport, for tests: records every call, answers
// commands from handlers and lets the test deliver events to the page.
import { onTestFinished, vi } from "vitest";
import * as bridge from "../lib/bridge";
import type { ShellTransport } from "../lib/bridge";
import { resetBridgeForTests } from "../lib/bridge";

export type CommandHandler = (args: Record<string, unknown>) => unknown | Promise<unknown>;

/** A command's rejection, as the shell delivers it: the value the back end rejected with. */
export class Rejection {
  constructor(readonly value: unknown) {}
}

export class FakeShell implements ShellTransport {
  readonly label: string;
  readonly platform: { os: string; arch: string };
  /** Every call so far, in order, the shell's own (`shell:...`) included. */
  calls: Array<{ command: string; args: Record<string, unknown> }> = [];
  private handlers = new Map<string, CommandHandler>();
  private listeners = new Set<(event: string, payload: unknown) => void>();
  private nextListenerId = 41;

  constructor(label = "main", platform = { os: "linux", arch: "x86_64" }) {
    this.label = label;
    this.platform = platform;
  }

  /**
   * Answers `command` with the handler's result; a thrown error or a returned `Rejection`
   * rejects. Commands without a handler answer null.
   */
  on(command: string, handler: CommandHandler): this {
    this.handlers.set(command, handler);
    return this;
  }

  /** Calls of one command, in order. */
  callsOf(command: string): Array<Record<string, unknown>> {
    return this.calls.filter((c) => c.command === command).map((c) => c.args);
  }

  async post(command: string, args: unknown): Promise<unknown> {
    const record = (args ?? {}) as Record<string, unknown>;
    this.calls.push({ command, args: record });
    if (command === "shell:event.listen") return this.nextListenerId++;
    const handler = this.handlers.get(command);
    if (!handler) return null;
    const answer = await handler(record);
    if (answer instanceof Rejection) throw answer.value;
    return answer;
  }

  subscribe(listener: (event: string, payload: unknown) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  /** Delivers an event to every listener of the page, as the back end's emit does. */
  emit(event: string, payload: unknown): void {
    for (const listener of this.listeners) listener(event, payload);
  }
}

/**
 * Puts `shell` on the page's global scope (or removes the bridge when undefined) and forgets the
 * bridge's earlier handlers. Works under jsdom (a real window) and under node (a bare object).
 */
export function installFakeShell(shell: FakeShell | undefined): void {
  resetBridgeForTests();
  const scope = globalThis as { window?: Window & typeof globalThis };
  if (scope.window === undefined) (globalThis as { window?: unknown }).window = {};
  const target = scope.window as unknown as { __VELK_IPC__?: ShellTransport };
  if (shell) target.__VELK_IPC__ = shell;
  else delete target.__VELK_IPC__;
}

/**
 * Watches, until the test ends, the bridge's three ways to the back end: commands, the version
 * query and event listening (window operations do nothing outside the shell). Answers a function
 * that lists the calls made so far, as "name first-argument"; outside the shell it must stay empty.
 */
export function watchBackEndCalls(): () => string[] {
  const spies = [
    ["invoke", vi.spyOn(bridge, "invoke")],
    ["appVersion", vi.spyOn(bridge, "appVersion")],
    ["listen", vi.spyOn(bridge, "listen")],
  ] as const;
  onTestFinished(() => {
    for (const [, spy] of spies) spy.mockRestore();
  });
  return () => spies.flatMap(([name, spy]) => spy.mock.calls.map((args) => `${name} ${String(args[0] ?? "")}`.trim()));
}
