// The page's client of the desktop shell's script bridge: commands, events and the page's own
// window. Outside the shell (an ordinary browser) there is no bridge: commands reject and window
// operations do nothing.

/** What the shell's injected script puts on the global scope. */
export interface ShellTransport {
  /** Sends one call; settles with the answer's value or the rejection's value. */
  post(command: string, args: unknown): Promise<unknown>;
  /** Hears every event delivered to this window; answers the unsubscribe function. */
  subscribe(listener: (event: string, payload: unknown) => void): () => void;
  readonly label: string;
  readonly platform: { readonly os: string; readonly arch: string };
}

declare global {
  interface Window {
    __VELK_IPC__?: ShellTransport;
  }
}

export interface ShellEvent<T> {
  event: string;
  payload: T;
}

export type UnlistenFn = () => void;

function transport(): ShellTransport | undefined {
  return typeof window === "undefined" ? undefined : window.__VELK_IPC__;
}

/** True when the page runs inside the desktop shell, with its script bridge. */
export function isDesktopShell(): boolean {
  return transport() !== undefined;
}

/** Calls one of the application's commands; rejects with the command's error value. */
export function invoke<T>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const bridge = transport();
  if (!bridge) return Promise.reject(new Error("нет связи с лаунчером"));
  return bridge.post(command, args) as Promise<T>;
}

/** The label of the window that shows the page (`main` or `game-logs`); "" outside the shell. */
export function windowLabel(): string {
  return transport()?.label ?? "";
}

/** The running platform as the shell reports it; undefined outside the shell. */
export function platform(): { os: string; arch: string } | undefined {
  const bridge = transport();
  return bridge ? { os: bridge.platform.os, arch: bridge.platform.arch } : undefined;
}

function shellCall<T>(operation: string, args: Record<string, unknown> = {}): Promise<T> {
  return invoke<T>(`shell:${operation}`, args);
}

/** The application's version as the shell reports it. */
export function appVersion(): Promise<string> {
  return shellCall<string>("app.version");
}

// Handlers of this page, by event name; the shell only needs to know that someone listens.
const handlers = new Map<string, Set<(payload: unknown) => void>>();
let unsubscribeTransport: (() => void) | undefined;

function deliver(event: string, payload: unknown): void {
  for (const handler of handlers.get(event) ?? []) handler(payload);
}

/**
 * Listens to an event that the back end sends to every window. Resolves once the shell has
 * registered the listener; the answered function stops it (also with the shell).
 */
export async function listen<T>(event: string, handler: (e: ShellEvent<T>) => void): Promise<UnlistenFn> {
  const bridge = transport();
  if (!bridge) throw new Error("нет связи с лаунчером");
  const id = await bridge.post("shell:event.listen", { event });
  if (unsubscribeTransport === undefined) unsubscribeTransport = bridge.subscribe(deliver);
  const wrapped = (payload: unknown) => handler({ event, payload: payload as T });
  let set = handlers.get(event);
  if (!set) handlers.set(event, (set = new Set()));
  set.add(wrapped);
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    set.delete(wrapped);
    if (set.size === 0) handlers.delete(event);
    bridge.post("shell:event.unlisten", { event, id }).catch(() => undefined);
  };
}

/** Operations on the page's own window; each does nothing outside the shell. */
export const currentWindow = {
  minimize: () => windowOperation("window.minimize"),
  close: () => windowOperation("window.close"),
  hide: () => windowOperation("window.hide"),
  show: () => windowOperation("window.show"),
  setFocus: () => windowOperation("window.set_focus"),
  startDragging: () => windowOperation("window.start_dragging"),
};

function windowOperation(operation: string): Promise<void> {
  if (!isDesktopShell()) return Promise.resolve();
  return shellCall<unknown>(operation).then(() => undefined);
}

/** The attribute that marks an element as a handle for moving the frameless window. */
export const DRAG_REGION_ATTRIBUTE = "data-velk-drag-region";

/** Forgets every handler; for tests, which start each case with a fresh page. */
export function resetBridgeForTests(): void {
  handlers.clear();
  unsubscribeTransport?.();
  unsubscribeTransport = undefined;
}
