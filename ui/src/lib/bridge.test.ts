import { afterEach, describe, expect, it } from "vitest";
import {
  appVersion,
  currentWindow,
  invoke,
  isDesktopShell,
  listen,
  resetBridgeForTests,
  windowLabel,
  type ShellTransport,
} from "./bridge";

// A stand-in for the shell's injected transport: records every call, answers from a table and
// lets the test deliver events.
class FakeShell implements ShellTransport {
  readonly label: string;
  readonly platform = { os: "linux", arch: "x86_64" };
  calls: Array<{ command: string; args: unknown }> = [];
  private listeners = new Set<(event: string, payload: unknown) => void>();
  private nextListenerId = 41;

  constructor(
    label: string,
    private answers: Record<string, { ok: boolean; value: unknown }> = {},
  ) {
    this.label = label;
  }

  post(command: string, args: unknown): Promise<unknown> {
    this.calls.push({ command, args });
    if (command === "shell:event.listen") return Promise.resolve(this.nextListenerId++);
    const answer = this.answers[command] ?? { ok: true, value: null };
    return answer.ok ? Promise.resolve(answer.value) : Promise.reject(answer.value);
  }

  subscribe(listener: (event: string, payload: unknown) => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  emit(event: string, payload: unknown): void {
    for (const listener of this.listeners) listener(event, payload);
  }
}

function install(shell: FakeShell | undefined): void {
  (globalThis as { window?: unknown }).window = shell ? { __VELK_IPC__: shell } : {};
}

afterEach(() => {
  resetBridgeForTests();
  delete (globalThis as { window?: unknown }).window;
});

describe("outside the desktop shell", () => {
  it("has no bridge: commands reject, window operations do nothing, no label", async () => {
    install(undefined);
    expect(isDesktopShell()).toBe(false);
    expect(windowLabel()).toBe("");
    await expect(invoke("bootstrap_launcher")).rejects.toThrow();
    await expect(currentWindow.minimize()).resolves.toBeUndefined();
    await expect(listen("minecraft-log", () => undefined)).rejects.toThrow();
  });
});

describe("inside the desktop shell", () => {
  it("sends a command with its arguments and answers its value", async () => {
    const shell = new FakeShell("main", { prepare_profile: { ok: true, value: { profileDir: "/p" } } });
    install(shell);
    expect(isDesktopShell()).toBe(true);
    expect(windowLabel()).toBe("main");
    await expect(invoke("prepare_profile", { bandwidthLimitKbps: 0 })).resolves.toEqual({ profileDir: "/p" });
    expect(shell.calls).toEqual([{ command: "prepare_profile", args: { bandwidthLimitKbps: 0 } }]);
  });

  it("rejects with the command's own error value", async () => {
    install(new FakeShell("main", { nope: { ok: false, value: "Command nope not found" } }));
    await expect(invoke("nope")).rejects.toBe("Command nope not found");
  });

  it.each([
    ["minimize", "shell:window.minimize"],
    ["close", "shell:window.close"],
    ["hide", "shell:window.hide"],
    ["show", "shell:window.show"],
    ["setFocus", "shell:window.set_focus"],
    ["startDragging", "shell:window.start_dragging"],
  ] as const)("window operation %s calls %s", async (operation, command) => {
    const shell = new FakeShell("game-logs");
    install(shell);
    await currentWindow[operation]();
    expect(shell.calls.map((c) => c.command)).toEqual([command]);
  });

  it("asks the shell for the application version", async () => {
    install(new FakeShell("main", { "shell:app.version": { ok: true, value: "0.6.3" } }));
    await expect(appVersion()).resolves.toBe("0.6.3");
  });

  it("delivers an event only to the handlers of its name, until they unlisten", async () => {
    const shell = new FakeShell("main");
    install(shell);
    const logs: unknown[] = [];
    const exits: unknown[] = [];
    const stopLogs = await listen<{ line: string }>("minecraft-log", (e) => logs.push(e.payload));
    await listen("minecraft-exited", (e) => exits.push(e));
    expect(shell.calls).toEqual([
      { command: "shell:event.listen", args: { event: "minecraft-log" } },
      { command: "shell:event.listen", args: { event: "minecraft-exited" } },
    ]);

    shell.emit("minecraft-log", { line: "a" });
    shell.emit("launcher-progress", { phase: "x" });
    shell.emit("minecraft-exited", { exitCode: 0 });
    expect(logs).toEqual([{ line: "a" }]);
    expect(exits).toEqual([{ event: "minecraft-exited", payload: { exitCode: 0 } }]);

    stopLogs();
    stopLogs();
    shell.emit("minecraft-log", { line: "b" });
    expect(logs).toEqual([{ line: "a" }]);
    // The shell hears the unlisten once, with the id it gave.
    expect(shell.calls.filter((c) => c.command === "shell:event.unlisten")).toEqual([
      { command: "shell:event.unlisten", args: { event: "minecraft-log", id: 41 } },
    ]);
  });
});
