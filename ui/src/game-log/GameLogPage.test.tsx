// @vitest-environment jsdom
import { act, cleanup, configure, fireEvent, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { deferred } from "../testing/fakeApi";
import { FakeShell, installFakeShell, Rejection } from "../testing/fakeShell";
import { GameLogPage } from "./GameLogPage";
import type { GameLogLine } from "./gameLogLines";

// The whole suite runs files side by side; answers can take a few seconds on a busy machine.
configure({ asyncUtilTimeout: 5000 });

let shell: FakeShell;

beforeEach(() => {
  shell = new FakeShell("game-logs");
  installFakeShell(shell);
});

afterEach(() => {
  cleanup();
  installFakeShell(undefined);
});

const out = (line: string): GameLogLine => ({ stream: "stdout", line });
const rows = () => [...document.querySelectorAll(".log-viewport > div:not(.log-empty)")];
const texts = () => rows().map((row) => row.querySelector("code")?.textContent);

describe("game-log page", () => {
  it("listens before it reads the buffer and keeps the lines that came in between", async () => {
    const snapshot = deferred<GameLogLine[]>();
    shell.on("recent_game_logs", () => snapshot.promise);
    render(<GameLogPage />);
    await waitFor(() => expect(shell.callsOf("recent_game_logs")).toHaveLength(1));
    const order = shell.calls.map((c) => c.command);
    expect(order.indexOf("shell:event.listen")).toBeLessThan(order.indexOf("recent_game_logs"));
    expect(shell.callsOf("shell:event.listen")).toEqual([{ event: "minecraft-log" }]);

    act(() => {
      shell.emit("minecraft-log", out("live 1"));
      shell.emit("minecraft-log", out("live 2"));
    });
    expect(screen.getByText("Ожидание запуска игры")).toBeTruthy();
    await act(async () => snapshot.resolve([out("old 1"), out("old 2"), out("old 3")]));
    expect(texts()).toEqual(["old 1", "old 2", "old 3", "live 1", "live 2"]);

    act(() => shell.emit("minecraft-log", out("live 3")));
    expect(texts()).toEqual(["old 1", "old 2", "old 3", "live 1", "live 2", "live 3"]);
  });

  it("shows once the lines that reached both the buffer and the queue", async () => {
    const snapshot = deferred<GameLogLine[]>();
    shell.on("recent_game_logs", () => snapshot.promise);
    render(<GameLogPage />);
    await waitFor(() => expect(shell.callsOf("recent_game_logs")).toHaveLength(1));
    const warning = { stream: "stderr", line: "[demo] Предупреждение" };
    act(() => {
      shell.emit("minecraft-log", warning);
      shell.emit("minecraft-log", out("started"));
      shell.emit("minecraft-log", out("loading"));
    });
    await act(async () => snapshot.resolve([out("started"), warning]));
    expect(texts()).toEqual(["started", "[demo] Предупреждение", "loading"]);
  });

  it("keeps exactly the newest 2000 lines across the buffer and live lines", async () => {
    shell.on("recent_game_logs", () => Array.from({ length: 1990 }, (_, i) => out(`line ${i + 1}`)));
    render(<GameLogPage />);
    await waitFor(() => expect(rows()).toHaveLength(1990));
    act(() => {
      for (let i = 1991; i <= 2500; i++) shell.emit("minecraft-log", out(`line ${i}`));
    });
    const shown = texts();
    expect(shown).toHaveLength(2000);
    expect(shown[0]).toBe("line 501");
    expect(shown[1999]).toBe("line 2500");
    // Two thousand rows take jsdom a while on a busy machine.
  }, 30_000);

  it("tags each stream and shows markup as plain text", async () => {
    shell.on("recent_game_logs", () => [
      { stream: "stderr", line: "<b>boom</b> & <script>x()</script>" },
      out("[main/INFO] Готово"),
    ]);
    render(<GameLogPage />);
    await waitFor(() => expect(rows()).toHaveLength(2));
    const [err, info] = rows();
    expect([err?.className, err?.querySelector("span")?.textContent]).toEqual(["stderr", "ERR"]);
    expect([info?.className, info?.querySelector("span")?.textContent]).toEqual(["stdout", "OUT"]);
    expect(err?.querySelector("code")?.textContent).toBe("<b>boom</b> & <script>x()</script>");
    expect(err?.querySelector("b, script")).toBeNull();
  });

  it("clears only the view; the next line starts a list of one", async () => {
    shell.on("recent_game_logs", () => [out("a"), out("b")]);
    render(<GameLogPage />);
    await waitFor(() => expect(rows()).toHaveLength(2));
    fireEvent.click(screen.getByTitle("Очистить"));
    expect(rows()).toHaveLength(0);
    expect(screen.getByText("Ожидание запуска игры")).toBeTruthy();
    act(() => shell.emit("minecraft-log", out("c")));
    expect(texts()).toEqual(["c"]);
  });

  it("still follows live lines when the buffer cannot be read", async () => {
    const snapshot = deferred<unknown>();
    shell.on("recent_game_logs", () => snapshot.promise.then(() => new Rejection("недоступно")));
    render(<GameLogPage />);
    await waitFor(() => expect(shell.callsOf("recent_game_logs")).toHaveLength(1));
    act(() => shell.emit("minecraft-log", out("queued")));
    await act(async () => snapshot.resolve(undefined));
    act(() => shell.emit("minecraft-log", out("after")));
    expect(texts()).toEqual(["queued", "after"]);
  });

  it("stops listening and ignores a late buffer when the page goes away", async () => {
    const snapshot = deferred<GameLogLine[]>();
    shell.on("recent_game_logs", () => snapshot.promise);
    const { unmount } = render(<GameLogPage />);
    await waitFor(() => expect(shell.callsOf("recent_game_logs")).toHaveLength(1));
    unmount();
    expect(shell.callsOf("shell:event.unlisten")).toHaveLength(1);
    await act(async () => snapshot.resolve([out("late")]));
    expect(() => shell.emit("minecraft-log", out("later"))).not.toThrow();
  });

  it("makes the lines a named region that Tab reaches after the clear button", async () => {
    shell.on("recent_game_logs", () => [out("a"), out("b")]);
    render(<GameLogPage />);
    await waitFor(() => expect(texts()).toEqual(["a", "b"]));
    screen.getByRole("button", { name: "Очистить" }).focus();
    await userEvent.setup().tab();
    expect(document.activeElement).toBe(screen.getByRole("region", { name: "Вывод игры" }));
    expect(document.activeElement?.className).toBe("log-viewport");
  });

  it("scrolls to the newest line when lines arrive", async () => {
    render(<GameLogPage />);
    const viewport = document.querySelector(".log-viewport") as HTMLElement;
    Object.defineProperty(viewport, "scrollHeight", { configurable: true, value: 5000 });
    await waitFor(() => expect(shell.callsOf("recent_game_logs")).toHaveLength(1));
    act(() => shell.emit("minecraft-log", out("x")));
    expect(viewport.scrollTop).toBe(5000);
  });
});
