// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import { StrictMode } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../testing/fakeApi";
import { FakeShell, installFakeShell, Rejection, watchBackEndCalls } from "../testing/fakeShell";
import { AppRoot } from "./AppRoot";
import { resetBootstrapForTests } from "./BootstrapGate";

// The two screens are the other windows' business; here only which one shows and when.
vi.mock("../launcher/LauncherScreen", () => ({ LauncherScreen: () => <p>экран лаунчера</p> }));
vi.mock("../game-log/GameLogPage", () => ({ GameLogPage: () => <p>страница логов</p> }));

function renderStrict() {
  return render(
    <StrictMode>
      <AppRoot />
    </StrictMode>,
  );
}

beforeEach(() => resetBootstrapForTests());
afterEach(() => {
  cleanup();
  installFakeShell(undefined);
});

describe("AppRoot and the bootstrap gate", () => {
  it("outside the shell shows the launcher at once and calls nothing", async () => {
    installFakeShell(undefined);
    const backEndCalls = watchBackEndCalls();
    renderStrict();
    expect(screen.getByText("экран лаунчера")).toBeTruthy();
    await act(async () => undefined);
    expect(backEndCalls()).toEqual([]);
  });

  it("shows the game-log page in the game-log window without preparing folders", () => {
    const shell = new FakeShell("game-logs");
    installFakeShell(shell);
    renderStrict();
    expect(screen.getByText("страница логов")).toBeTruthy();
    expect(shell.callsOf("bootstrap_launcher")).toHaveLength(0);
  });

  it("calls bootstrap_launcher exactly once under strict mode and lets the launcher through after it", async () => {
    const shell = new FakeShell("main");
    const answer = deferred<unknown>();
    shell.on("bootstrap_launcher", () => answer.promise);
    installFakeShell(shell);
    const { container } = renderStrict();

    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Подготавливаем лаунчер");
    expect(container.querySelector(".loading-screen .loading-bar > span")).not.toBeNull();
    expect(screen.queryByText("экран лаунчера")).toBeNull();
    await act(async () => answer.resolve(null));
    expect(screen.getByText("экран лаунчера")).toBeTruthy();
    expect(shell.callsOf("bootstrap_launcher")).toEqual([{}]);
  });

  it.each([
    ["the command's text", "Не удалось создать папку profiles: Not a directory", "Не удалось создать папку profiles: Not a directory"],
    ["an error object's message", new Error("boom"), "boom"],
  ])("stays on the loading screen with %s twice and no bar when bootstrapping fails", async (_name, rejection, text) => {
    const shell = new FakeShell("main");
    shell.on("bootstrap_launcher", () => new Rejection(rejection));
    installFakeShell(shell);
    const { container } = renderStrict();
    await act(async () => undefined);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe(text);
    expect(container.querySelector(".loading-screen p")?.textContent).toBe(text);
    expect(container.querySelector(".loading-bar")).toBeNull();
    expect(screen.queryByText("экран лаунчера")).toBeNull();
    expect(shell.callsOf("bootstrap_launcher")).toHaveLength(1);
  });
});
