// @vitest-environment jsdom
import { act, cleanup, configure, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AccountUser } from "../lib/apiTypes";
import { launcherBuildVersion } from "../lib/format";
import type { LauncherSettings } from "../lib/settings";
import { deferred, tokenAnswer, type FakeApi } from "../testing/fakeApi";
import { FakeShell, installFakeShell, Rejection, watchBackEndCalls } from "../testing/fakeShell";
import { fabricManifest, gameSession, signedInWorld } from "../testing/launcherFakes";
import { LauncherScreen } from "./LauncherScreen";

// The screens the launcher hosts are tested on their own; here they only show what they were given.
vi.mock("../settings/SettingsModal", () => ({
  SettingsModal: (props: {
    settings: LauncherSettings;
    addons: Array<{ path: string }>;
    disabledPaths: ReadonlySet<string>;
    onAddonToggle: (path: string, enabled: boolean) => void;
    onSave: (settings: LauncherSettings) => void;
  }) => (
    <div data-testid="settings-modal">
      <p>{props.addons.map((a) => `${a.path}:${props.disabledPaths.has(a.path) ? "off" : "on"}`).join(",")}</p>
      {props.addons.map((a) => (
        <button type="button" key={a.path} onClick={() => props.onAddonToggle(a.path, props.disabledPaths.has(a.path))}>
          {`switch ${a.path}`}
        </button>
      ))}
      <button type="button" onClick={() => props.onSave({ ...props.settings, memoryMb: 1536, fullscreen: true })}>
        save stand-in
      </button>
    </div>
  ),
}));
vi.mock("../account/AccountPage", () => ({ AccountPage: () => <div data-testid="account-page" /> }));
vi.mock("../account/SkinPreview", () => ({ SkinPreview: () => <canvas /> }));
vi.mock("../auth/AuthScreenHost", () => ({
  AuthScreenHost: ({ onSignIn, notice }: { onSignIn: (user: AccountUser) => void; notice?: string }) => (
    <>
      <p data-testid="sign-in-notice">{notice}</p>
      <button
        type="button"
        onClick={() =>
          onSignIn({ username: "guest", email: "g@example.test", balance: 5, twoFactorEnabled: false, hdSkinEnabled: false })
        }
      >
        sign-in stand-in
      </button>
    </>
  ),
}));

// The whole suite runs files side by side; answers can take a few seconds on a busy machine.
configure({ asyncUtilTimeout: 5000 });
vi.setConfig({ testTimeout: 20_000 });

let api: FakeApi;
let shell: FakeShell;

beforeEach(() => {
  localStorage.clear();
  ({ api, shell } = signedInWorld());
  vi.stubGlobal("fetch", api.fetch);
  installFakeShell(shell);
});

afterEach(() => {
  cleanup();
  installFakeShell(undefined);
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

const playButton = () => screen.getByRole("button", { name: /ИГРАТЬ|ИГРА ЗАПУЩЕНА|ОБНОВЛЕНИЕ…|ОБНОВЛЯЕМ ЛАУНЧЕР/ });
const messageLine = () => document.querySelector(".launch-error")?.textContent ?? "";
const statusLine = () => document.querySelector(".status-area .status-line span")?.textContent ?? "";

/** Renders the screen and waits until the selected profile's server status has arrived. */
async function renderSignedIn() {
  render(<LauncherScreen />);
  await waitFor(() => expect(screen.getByText("17 онлайн")).toBeTruthy());
  await waitFor(() => expect(playButton()).toHaveProperty("disabled", false));
}

async function play() {
  fireEvent.click(playButton());
}

describe("launcher screen", () => {
  it("orders the profiles by priority and selects the first, with its links and label", async () => {
    await renderSignedIn();
    const cards = [...document.querySelectorAll(".server-cards button.server-design-card")];
    expect(cards.map((c) => c.className)).toEqual(["server-design-card selected", "server-design-card"]);
    expect(cards[0]?.textContent).toContain("Nebrix Fabric");
    expect(cards[0]?.textContent).toContain("ИГРОКОВ 17ВЫБРАНО");
    expect(cards[1]?.textContent).not.toContain("ВЫБРАНО");
    expect(cards[1]?.textContent).toContain("MINECRAFT 1.20.4");
    expect(document.querySelector(".selected-server-label")?.textContent).toBe("Nebrix Fabric 1.21.1");
    // Only HTTPS links are offered, in the order Discord, VK, Telegram; the plain-HTTP Discord
    // address is left out.
    const socials = () => [...document.querySelectorAll(".socials a")].map((a) => [a.getAttribute("title"), a.getAttribute("href")]);
    expect(socials()).toEqual([
      ["VK", "https://vk.com/velk"],
      ["Telegram", "https://t.me/velk"],
    ]);

    fireEvent.click(cards[1]!);
    await waitFor(() => expect(screen.getByText("Недоступен")).toBeTruthy());
    expect(document.querySelector(".selected-server-label")?.textContent).toBe("Ванилла 1.20.4");
    // All three, Discord first whatever order the profile lists them in.
    expect(socials()).toEqual([
      ["Discord", "https://discord.gg/vanilla"],
      ["VK", "https://vk.com/vanilla"],
      ["Telegram", "https://t.me/vanilla"],
    ]);
  });

  it("plays: prepares the profile, starts the game with its session, then hides the window", async () => {
    localStorage.setItem(
      "velk-launcher-optional-mod-overrides-v2",
      JSON.stringify({ "fabric-main": { "mods/minimap.jar": false, "mods/shaders.jar": true }, vanilla: { "mods/x.jar": false } }),
    );
    localStorage.setItem("velk-launcher-settings-v2", JSON.stringify({ memoryMb: 4096, showLogsOnLaunch: true, windowWidth: 1280, windowHeight: 720 }));
    await renderSignedIn();
    await play();
    await waitFor(() => expect(shell.callsOf("shell:window.hide")).toHaveLength(1));

    // The manifest is fetched again for the launch and handed on unchanged.
    expect(api.requestsTo("/api/v1/profiles/fabric-main/manifest")).toHaveLength(2);
    // The Windows-only file is not this platform's to switch off.
    const disabled = ["mods/minimap.jar"];
    expect(shell.callsOf("prepare_profile")).toEqual([
      { envelope: fabricManifest(), requestedDirectory: null, bandwidthLimitKbps: 0, disabledOptionalFiles: disabled },
    ]);
    const [session] = api.requestsTo("/api/v1/game/session", "POST");
    const nonce = (session?.body as { clientNonce: string }).clientNonce;
    expect(nonce).toMatch(/^[0-9a-f]{64}$/);
    expect(session?.body).toEqual({ profileId: "fabric-main", profileVersion: "2026.12.1", clientNonce: nonce });
    const [launch] = shell.callsOf("launch_minecraft");
    expect(launch).toEqual({
      envelope: fabricManifest(),
      profileDirectory: "/data/profiles/fabric-main",
      javaPath: "/data/runtimes/java/bin/java",
      username: gameSession.username,
      uuid: gameSession.uuid,
      gameSessionToken: gameSession.token,
      clientNonce: nonce,
      memoryMb: 2048,
      showLogs: true,
      disabledOptionalFiles: disabled,
      windowWidth: 1280,
      windowHeight: 720,
      fullscreen: false,
      additionalJvmArguments: "",
      autoConnect: true,
    });
    expect(Object.keys(launch!)).toHaveLength(15);
    // Hidden only after the game has started; the press is told to the back end before its
    // first step and once the page has handled the game's end, so that an update does not
    // restart the launcher in between.
    expect(playButton().textContent).toBe("ИГРА ЗАПУЩЕНА");
    expect(playButton()).toHaveProperty("disabled", true);
    expect(statusLine()).toBe("Minecraft запущен");
    await act(async () => undefined);
    expect(shell.callsOf("end_play_flow")).toHaveLength(0);

    act(() => shell.emit("minecraft-exited", { exitCode: 1 }));
    await waitFor(() => expect(shell.callsOf("end_play_flow")).toHaveLength(1));
    const order = shell.calls.map((c) => c.command).filter((c) => !c.startsWith("shell:event") && c !== "record_diagnostic_event");
    const flow = order.slice(order.indexOf("begin_play_flow")).filter((c) => c !== "shell:window.set_focus");
    expect(flow).toEqual([
      "begin_play_flow",
      "prepare_profile",
      "launch_minecraft",
      "shell:window.hide",
      "shell:window.show",
      "end_play_flow",
    ]);
    expect(shell.callsOf("begin_play_flow")).toHaveLength(1);
    expect(shell.callsOf("end_play_flow")).toEqual([{}]);
    await waitFor(() => expect(shell.callsOf("shell:window.set_focus")).toHaveLength(1));
    expect(shell.callsOf("shell:window.show")).toHaveLength(1);
    expect(messageLine()).toBe("Minecraft завершился с кодом 1. Проверьте логи игры.");
    expect(playButton().textContent).toBe("ИГРАТЬ");
    expect(statusLine()).toBe("Готов к запуску");
  });

  it("follows the progress events of the launch with its status, percent and file line", async () => {
    const prepared = deferred<unknown>();
    shell.on("prepare_profile", () => prepared.promise);
    await renderSignedIn();
    await play();
    await waitFor(() => expect(shell.callsOf("prepare_profile")).toHaveLength(1));
    expect(playButton().textContent).toBe("ОБНОВЛЕНИЕ…");
    expect(document.querySelector(".progress i")?.className).toBe("indeterminate");

    act(() =>
      shell.emit("launcher-progress", {
        stage: "java-downloading",
        currentFile: "Java 21",
        completedBytes: 1024,
        totalBytes: 4096,
        completedFiles: 0,
        totalFiles: 1,
        bytesPerSecond: 2048,
      }),
    );
    expect(statusLine()).toBe("Загружаем Java 21");
    expect(document.querySelector(".status-line strong")?.textContent).toBe("25%");
    expect((document.querySelector(".progress i") as HTMLElement).style.width).toBe("25%");
    expect(document.querySelector(".progress-files")?.textContent).toBe("0/1 · 1.0 КБ · 2.0 КБ/с");

    act(() =>
      shell.emit("launcher-progress", {
        stage: "downloading",
        currentFile: "mods/minimap.jar",
        completedBytes: 10,
        totalBytes: 10,
        completedFiles: 3,
        totalFiles: 3,
      }),
    );
    expect(statusLine()).toBe("Загрузка: mods/minimap.jar");
    expect(document.querySelector(".progress-files")?.textContent).toBe("3/3 · 10 Б");
    await act(async () => prepared.resolve({ profileDir: "/p", javaPath: "/j" }));
    await waitFor(() => expect(statusLine()).toBe("Minecraft запущен"));
  });

  it.each([
    // The launcher is leaving for its update: the press is refused before anything is prepared.
    [
      "begin_play_flow",
      "Ошибка безопасного обновления лаунчера: лаунчер перезапускается, чтобы установить обновление; запустите игру после перезапуска",
      { prepared: 0, ended: 0 },
    ],
    ["prepare_profile", "Ошибка манифеста: Файл нельзя отключить: mods/x.jar", { prepared: 1, ended: 1 }],
    ["launch_minecraft", "Не удалось подготовить Minecraft: Некорректная игровая сессия", { prepared: 1, ended: 1 }],
  ])("shows a failing %s's text unchanged and does not hide the window", async (command, text, calls) => {
    shell.on(command, () => new Rejection(text));
    await renderSignedIn();
    await play();
    await waitFor(() => expect(messageLine()).toBe(text));
    expect(statusLine()).toBe("Требуется внимание");
    expect(shell.callsOf("shell:window.hide")).toHaveLength(0);
    expect(playButton()).toHaveProperty("disabled", false);
    expect(shell.callsOf("prepare_profile")).toHaveLength(calls.prepared);
    await act(async () => undefined);
    expect(shell.callsOf("end_play_flow")).toHaveLength(calls.ended);
  });

  it("shows the API's message when the game session is refused", async () => {
    api.on("POST", "/api/v1/game/session", { status: 403, body: { error: { code: "BANNED", message: "Аккаунт заблокирован" } } });
    await renderSignedIn();
    await play();
    await waitFor(() => expect(messageLine()).toBe("Аккаунт заблокирован"));
    expect(shell.callsOf("launch_minecraft")).toHaveLength(0);
  });

  it("keeps the window shown when the game exits before the launch answers", async () => {
    shell.on("launch_minecraft", () => {
      shell.emit("minecraft-exited", { exitCode: 1 });
      return 4242;
    });
    await renderSignedIn();
    await play();
    await waitFor(() => expect(messageLine()).toBe("Minecraft завершился с кодом 1. Проверьте логи игры."));
    await waitFor(() => expect(shell.callsOf("shell:window.show")).toHaveLength(1));
    // Let the launch's answer settle, then check that nothing hid the window after the exit.
    await act(async () => undefined);
    expect(shell.callsOf("shell:window.hide")).toHaveLength(0);
    expect(statusLine()).toBe("Готов к запуску");
    expect(playButton()).toHaveProperty("disabled", false);
  });

  it("reports a window that cannot hide as a failed launch", async () => {
    shell.on("shell:window.hide", () => new Rejection("the window cannot be hidden"));
    await renderSignedIn();
    await play();
    await waitFor(() => expect(messageLine()).toBe("the window cannot be hidden"));
    expect(shell.callsOf("launch_minecraft")).toHaveLength(1);
    expect(statusLine()).toBe("Требуется внимание");
    expect(playButton().textContent).toBe("ИГРАТЬ");
  });

  it("runs the launch with the profile it started with when another is chosen meanwhile", async () => {
    const prepared = deferred<unknown>();
    shell.on("prepare_profile", () => prepared.promise);
    await renderSignedIn();
    await play();
    await waitFor(() => expect(shell.callsOf("prepare_profile")).toHaveLength(1));
    fireEvent.click(screen.getByRole("button", { name: "Выбрать профиль" }));
    fireEvent.click(within(document.querySelector(".profile-menu") as HTMLElement).getByText("Ванилла 1.20.4"));
    expect(document.querySelector(".selected-server-label")?.textContent).toBe("Ванилла 1.20.4");
    await act(async () => prepared.resolve({ profileDir: "/p", javaPath: "/j" }));
    await waitFor(() => expect(shell.callsOf("launch_minecraft")).toHaveLength(1));
    expect(api.requestsTo("/api/v1/game/session")[0]?.body).toMatchObject({ profileId: "fabric-main" });
  });

  it("reports protected files that changed, naming the first three", async () => {
    await renderSignedIn();
    act(() => shell.emit("protected-files-changed", { paths: ["a", "b", "c", "d", "e"], terminated: true }));
    expect(messageLine()).toBe(
      "Целостность сборки нарушена: a, b, c. Изменённые файлы изолированы. Minecraft немедленно остановлен.",
    );
  });

  it.each([0, null])("shows no message for an exit with code %s", async (exitCode) => {
    await renderSignedIn();
    act(() => shell.emit("minecraft-exited", { exitCode }));
    await waitFor(() => expect(shell.callsOf("shell:window.show")).toHaveLength(1));
    expect(messageLine()).toBe("");
  });

  it("lists this platform's add-ons for the settings panel and launches with the choices made there", async () => {
    localStorage.setItem(
      "velk-launcher-optional-mod-overrides-v2",
      JSON.stringify({ vanilla: { "mods/x.jar": false }, "fabric-main": { "mods/minimap.jar": false } }),
    );
    await renderSignedIn();
    fireEvent.click(screen.getByRole("button", { name: /НАСТРОЙКИ/ }));
    const panel = () => screen.getByTestId("settings-modal").querySelector("p")?.textContent;
    expect(panel()).toBe("mods/minimap.jar:off,mods/shaders.jar:off,resourcepacks/hd.zip:on");

    fireEvent.click(screen.getByText("switch mods/minimap.jar"));
    fireEvent.click(screen.getByText("switch resourcepacks/hd.zip"));
    expect(panel()).toBe("mods/minimap.jar:on,mods/shaders.jar:off,resourcepacks/hd.zip:off");
    // The whole record is written at once; other profiles keep their choices.
    expect(JSON.parse(localStorage.getItem("velk-launcher-optional-mod-overrides-v2")!)).toEqual({
      vanilla: { "mods/x.jar": false },
      "fabric-main": { "mods/minimap.jar": true, "resourcepacks/hd.zip": false },
    });
    fireEvent.click(screen.getByText("save stand-in"));
    expect(screen.queryByTestId("settings-modal")).toBeNull();
    expect(JSON.parse(localStorage.getItem("velk-launcher-settings-v2")!)).toMatchObject({ memoryMb: 1536, fullscreen: true });

    await play();
    await waitFor(() => expect(shell.callsOf("launch_minecraft")).toHaveLength(1));
    expect(shell.callsOf("prepare_profile")[0]?.disabledOptionalFiles).toEqual(["mods/shaders.jar", "resourcepacks/hd.zip"]);
    expect(shell.callsOf("launch_minecraft")[0]).toMatchObject({ memoryMb: 1536, fullscreen: true });
  });
});

describe("storage that refuses writes (a full disk)", () => {
  it("keeps the page working and launches with this session's choices, the stored records unchanged", async () => {
    localStorage.setItem("velk-launcher-optional-mod-overrides-v2", JSON.stringify({ "fabric-main": { "mods/minimap.jar": false } }));
    localStorage.setItem("velk-launcher-settings-v2", JSON.stringify({ memoryMb: 4096 }));
    const stored = { ...localStorage };
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    });
    try {
      await renderSignedIn();
      fireEvent.click(screen.getByRole("button", { name: /НАСТРОЙКИ/ }));
      fireEvent.click(screen.getByText("switch mods/minimap.jar"));
      expect(screen.getByTestId("settings-modal").querySelector("p")?.textContent).toBe(
        "mods/minimap.jar:on,mods/shaders.jar:off,resourcepacks/hd.zip:on",
      );
      fireEvent.click(screen.getByText("save stand-in"));
      expect(screen.queryByTestId("settings-modal")).toBeNull();
      expect(messageLine()).toBe("");

      await play();
      await waitFor(() => expect(shell.callsOf("launch_minecraft")).toHaveLength(1));
      expect(shell.callsOf("prepare_profile")[0]?.disabledOptionalFiles).toEqual(["mods/shaders.jar"]);
      expect(shell.callsOf("launch_minecraft")[0]).toMatchObject({ memoryMb: 1536, fullscreen: true });
      expect({ ...localStorage }).toEqual(stored);
    } finally {
      vi.restoreAllMocks();
    }
  });
});

describe("launcher updates and version checks", () => {
  it("installs a found update only after the stored sign-in was restored and its new token stored", async () => {
    const refresh = deferred<{ status: number; body?: unknown }>();
    let storedAtInstall = -1;
    api.on("POST", "/api/v1/auth/refresh", () => refresh.promise);
    shell
      .on("check_launcher_update", () => ({ version: "0.7.0", notes: "" }))
      .on("install_launcher_update", () => {
        storedAtInstall = shell.callsOf("store_refresh_token").length;
        return new Promise(() => undefined);
      });
    render(<LauncherScreen />);
    await waitFor(() => expect(shell.callsOf("check_launcher_update")).toHaveLength(1));
    await waitFor(() => expect(api.requestsTo("/api/v1/auth/refresh", "POST")).toHaveLength(1));
    expect(shell.callsOf("install_launcher_update")).toHaveLength(0);
    await act(async () => refresh.resolve(tokenAnswer(1)));
    await waitFor(() => expect(shell.callsOf("install_launcher_update")).toHaveLength(1));
    expect(storedAtInstall).toBe(1);
  });

  it("installs a found update once, with no prompt, and lets play on again while it installs", async () => {
    const install = deferred<unknown>();
    const config = deferred<{ status: number; body: unknown }>();
    api.on("GET", "/api/v1/launcher/config", () => config.promise);
    shell.on("check_launcher_update", () => ({ version: "0.7.0", notes: "Новые функции" })).on("install_launcher_update", () => install.promise);
    render(<LauncherScreen />);
    await waitFor(() => expect(shell.callsOf("install_launcher_update")).toHaveLength(1));
    // No game starts before the configuration has said whether this launcher may play.
    await waitFor(() => expect(playButton().textContent).toBe("ОБНОВЛЯЕМ ЛАУНЧЕР"));
    expect(playButton()).toHaveProperty("disabled", true);
    expect(document.body.textContent).not.toContain("Новые функции");

    act(() => shell.emit("launcher-update-progress", { downloaded: 512, total: 1024 }));
    expect(document.querySelector(".launcher-version")?.textContent).toBe(`VELK Launcher ${launcherBuildVersion} · обновление 50%`);
    act(() => shell.emit("launcher-update-progress", { downloaded: 5, total: 0 }));
    expect(document.querySelector(".launcher-version")?.textContent).toBe(`VELK Launcher ${launcherBuildVersion} · обновление 0%`);

    // This launcher meets the minimum: play is on again while the install goes on, and plays.
    await act(async () => config.resolve({ status: 200, body: { minimumLauncherVersion: "0.6.0" } }));
    await waitFor(() => expect(screen.getByText("17 онлайн")).toBeTruthy());
    await waitFor(() => expect(playButton().textContent).toBe("ИГРАТЬ"));
    expect(playButton()).toHaveProperty("disabled", false);
    await play();
    await waitFor(() => expect(shell.callsOf("launch_minecraft")).toHaveLength(1));
    expect(document.querySelector(".launcher-version")?.textContent).toBe(`VELK Launcher ${launcherBuildVersion} · обновление 0%`);
    // The downloaded update waits for the game, and says so.
    act(() => shell.emit("launcher-update-waiting", {}));
    expect(messageLine()).toBe("Обновление лаунчера загружено и будет установлено после закрытия игры.");
    act(() => shell.emit("minecraft-exited", { exitCode: 0 }));
    expect(messageLine()).toBe("Обновление лаунчера загружено и будет установлено после закрытия игры.");

    await act(async () => install.reject("Сетевая ошибка: connection reset"));
    await waitFor(() => expect(messageLine()).toBe("Сетевая ошибка: connection reset"));
    expect(document.querySelector(".launcher-version")?.textContent).toBe(`VELK Launcher ${launcherBuildVersion}`);
    // Signing out and in again does not start a second install.
    fireEvent.click(screen.getByRole("button", { name: "Меню аккаунта" }));
    fireEvent.click(screen.getByText("Выйти"));
    fireEvent.click(await screen.findByText("sign-in stand-in"));
    await waitFor(() => expect(document.querySelector(".profile-account-button")?.textContent).toContain("guest"));
    await waitFor(() => expect(playButton().textContent).toBe("ИГРАТЬ"));
    expect(shell.callsOf("install_launcher_update")).toHaveLength(1);
  });

  // A downloaded update waits for the game, then restarts the launcher at once: the press ends
  // only once the page has shown why the game ended, and hands that text on for the launcher
  // that starts next.
  it.each([
    {
      name: "a crash",
      during: () => undefined,
      exitCode: 1 as number | null,
      told: "Minecraft завершился с кодом 1. Проверьте логи игры.",
    },
    {
      name: "a stop by the protected-files check",
      during: () => shell.emit("protected-files-changed", { paths: ["mods/a.jar"], terminated: true }),
      exitCode: -9 as number | null,
      told: "Целостность сборки нарушена: mods/a.jar. Изменённые файлы изолированы. Minecraft немедленно остановлен.",
    },
  ])("tells the back end why the game ended before a waiting update goes: $name", async ({ during, exitCode, told }) => {
    await renderSignedIn();
    await play();
    await waitFor(() => expect(statusLine()).toBe("Minecraft запущен"));
    act(() => shell.emit("launcher-update-waiting", {}));
    act(() => during());
    await act(async () => undefined);
    expect(shell.callsOf("end_play_flow")).toHaveLength(0);
    let shownAtEnd = "";
    shell.on("end_play_flow", () => {
      shownAtEnd = messageLine();
      return null;
    });
    act(() => shell.emit("minecraft-exited", { exitCode }));
    await waitFor(() => expect(shell.callsOf("end_play_flow")).toEqual([{ notice: told }]));
    expect(shownAtEnd).not.toBe("");
    expect(shownAtEnd).toBe(messageLine());
  });

  it("hands on the text of a launch refused for a changed mod while an update waits", async () => {
    const refusal = "Ошибка проверки файлов: Изменённые файлы изолированы";
    shell.on("launch_minecraft", () => {
      shell.emit("launcher-update-waiting", {});
      shell.emit("protected-files-changed", { paths: ["mods/a.jar"], terminated: false });
      return new Rejection(refusal);
    });
    await renderSignedIn();
    await play();
    await waitFor(() => expect(shell.callsOf("end_play_flow")).toEqual([{ notice: refusal }]));
    expect(messageLine()).toBe(refusal);
  });

  it("says what the launcher before it left as it restarted for its update", async () => {
    shell.on("take_launcher_notice", () => "Minecraft завершился с кодом 1. Проверьте логи игры.");
    await renderSignedIn();
    await waitFor(() => expect(messageLine()).toBe("Minecraft завершился с кодом 1. Проверьте логи игры."));
    expect(shell.callsOf("take_launcher_notice")).toHaveLength(1);
  });

  it("keeps play off while the update installs when this launcher is below the minimum", async () => {
    api.on("GET", "/api/v1/launcher/config", { status: 200, body: { minimumLauncherVersion: "0.9.0" } });
    shell
      .on("shell:app.version", () => "0.6.10")
      .on("check_launcher_update", () => ({ version: "0.9.0", notes: "" }))
      .on("install_launcher_update", () => deferred<unknown>().promise);
    render(<LauncherScreen />);
    await waitFor(() => expect(shell.callsOf("install_launcher_update")).toHaveLength(1));
    await waitFor(() => expect(screen.getByText("17 онлайн")).toBeTruthy());
    await act(async () => undefined);
    expect(playButton().textContent).toBe("ОБНОВЛЯЕМ ЛАУНЧЕР");
    expect(playButton()).toHaveProperty("disabled", true);
    // The update under way is the answer: no request for a newer launcher.
    expect(messageLine()).toBe("");
  });

  it("blocks play when the launcher is older than the configured minimum", async () => {
    api.on("GET", "/api/v1/launcher/config", { status: 200, body: { minimumLauncherVersion: "0.9.0" } });
    shell.on("shell:app.version", () => "0.6.10");
    render(<LauncherScreen />);
    await waitFor(() => expect(messageLine()).toBe("Требуется VELK Launcher 0.9.0 или новее."));
    expect(playButton().textContent).toBe("ОБНОВЛЯЕМ ЛАУНЧЕР");
    expect(playButton()).toHaveProperty("disabled", true);
    expect(document.querySelector(".launcher-version")?.textContent).toBe("VELK Launcher 0.6.10");
  });

  it("shows a failed profile list's text", async () => {
    api.on("GET", "/api/v1/profiles", { status: 500, body: { error: { code: "DOWN", message: "Сервис недоступен" } } });
    render(<LauncherScreen />);
    await waitFor(() => expect(messageLine()).toBe("Сервис недоступен"));
    expect(playButton()).toHaveProperty("disabled", true);
  });

  it("shows a failed manifest as its kind and message", async () => {
    api.on("GET", "/api/v1/profiles/fabric-main/manifest", { status: 404, body: { error: { code: "NOT_FOUND", message: "Профиль снят" } } });
    render(<LauncherScreen />);
    await waitFor(() => expect(messageLine()).toBe("Error: Профиль снят"));
  });

  it("asks the server status again every five minutes and shows a failed poll as offline", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    await renderSignedIn();
    api.on("GET", "/api/v1/profiles/fabric-main/status", { networkError: "Failed to fetch" });
    await act(async () => vi.advanceTimersByTime(300_000));
    await waitFor(() => expect(screen.getByText("Недоступен")).toBeTruthy());
    expect(document.querySelector(".server-design-card.selected")?.textContent).toContain("НЕТ СОЕДИНЕНИЯ");
    expect(api.requestsTo("/api/v1/profiles/fabric-main/status")).toHaveLength(2);
  });
});

describe("outside the desktop shell", () => {
  it("only says that play needs the desktop launcher", async () => {
    installFakeShell(undefined);
    const backEndCalls = watchBackEndCalls();
    render(<LauncherScreen />);
    fireEvent.click(await screen.findByText("sign-in stand-in"));
    await waitFor(() => expect(playButton()).toHaveProperty("disabled", false));
    fireEvent.click(playButton());
    expect(messageLine()).toBe("Запуск Minecraft доступен в desktop-версии лаунчера.");
    await act(async () => undefined);
    expect(backEndCalls()).toEqual([]);
  });
});

describe("the account menu", () => {
  it("opened by Enter takes the focus, and Tab runs through its entries before the balance button", async () => {
    await renderSignedIn();
    const user = userEvent.setup();
    const button = screen.getByRole("button", { name: "Меню аккаунта" });
    button.focus();
    await user.keyboard("{Enter}");
    const focused = () => (document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent)?.trim();
    const seen = [focused()];
    for (let i = 0; i < 3; i++) {
      await user.tab();
      seen.push(focused());
    }
    expect(seen).toEqual(["Личный кабинет", "Серверы", "Выйти", "Пополнить баланс"]);
  });

  it("closes when the focus leaves it and its button, and not while it goes between them", async () => {
    await renderSignedIn();
    const user = userEvent.setup();
    const button = screen.getByRole("button", { name: "Меню аккаунта" });
    const menuShown = () => document.querySelector(".design-user-menu") !== null;
    const places: Array<[string, boolean]> = [];
    const note = () =>
      places.push([(document.activeElement?.getAttribute("aria-label") ?? document.activeElement?.textContent ?? "").trim(), menuShown()]);
    // Forward: out of its last entry onto the balance button.
    button.focus();
    await user.keyboard("{Enter}");
    for (let i = 0; i < 3; i++) {
      await user.tab();
      note();
    }
    // Back: out of its first entry onto its button, then past the button.
    button.focus();
    await user.keyboard("{Enter}");
    await user.tab({ shift: true });
    note();
    await user.tab({ shift: true });
    note();
    expect(places).toEqual([
      ["Серверы", true],
      ["Выйти", true],
      ["Пополнить баланс", false],
      ["Меню аккаунта", true],
      ["Выбрать профиль", false],
    ]);
    expect(button.getAttribute("aria-expanded")).toBe("false");
    // A press on its button while an entry has the focus closes it, and it stays closed.
    await user.click(button);
    expect(menuShown()).toBe(true);
    await user.click(button);
    expect(menuShown()).toBe(false);
  });

  it("closes on Escape and gives the focus back to its button", async () => {
    await renderSignedIn();
    const button = screen.getByRole("button", { name: "Меню аккаунта" });
    button.focus();
    fireEvent.click(button);
    const entry = document.querySelector(".design-user-menu button") as HTMLButtonElement;
    entry.focus();
    fireEvent.keyDown(entry, { key: "Escape" });
    expect(document.querySelector(".design-user-menu")).toBeNull();
    expect(button.getAttribute("aria-expanded")).toBe("false");
    expect(document.activeElement).toBe(button);
  });

  it("stays closed on Escape while it is closed", async () => {
    await renderSignedIn();
    const button = screen.getByRole("button", { name: "Меню аккаунта" });
    button.focus();
    fireEvent.keyDown(button, { key: "Escape" });
    expect(document.querySelector(".design-user-menu")).toBeNull();
    expect(button.getAttribute("aria-expanded")).toBe("false");
  });
});

describe("the end of a session", () => {
  it("reports a sign-out whose credential could not be deleted, and still signs out", async () => {
    shell.on("clear_refresh_token", () => new Rejection("Не удалось удалить учётные данные: locked"));
    await renderSignedIn();
    fireEvent.click(screen.getByRole("button", { name: "Меню аккаунта" }));
    fireEvent.click(screen.getByText("Выйти"));
    await waitFor(() => expect(screen.getByTestId("sign-in-notice").textContent).toBe(
      "Не удалось удалить учётные данные: locked",
    ));
    expect(document.querySelector(".launcher")).toBeNull();
  });

  it("keeps showing the player when a rotation fails in the middle of a request", async () => {
    await renderSignedIn();
    api
      .on("GET", "/api/v1/profiles/vanilla/manifest", {
        status: 401,
        body: { error: { code: "ACCESS_TOKEN_INVALID", message: "Токен доступа истёк" } },
      })
      .on("POST", "/api/v1/auth/refresh", { status: 401, body: { error: { code: "REFRESH_TOKEN_INVALID", message: "no" } } });
    fireEvent.click(document.querySelectorAll(".server-cards button.server-design-card")[1]!);
    await waitFor(() => expect(messageLine()).toBe("Error: Токен доступа истёк"));
    expect(shell.callsOf("clear_refresh_token")).toHaveLength(1);
    await act(async () => undefined);
    expect(screen.queryByText("sign-in stand-in")).toBeNull();
    expect(document.querySelector(".profile-account-button")?.textContent).toContain("player");
    // Later requests go without a bearer.
    fireEvent.click(document.querySelectorAll(".server-cards button.server-design-card")[0]!);
    await waitFor(() => expect(api.requestsTo("/api/v1/profiles/fabric-main/manifest")).toHaveLength(2));
    expect(api.requestsTo("/api/v1/profiles/fabric-main/manifest")[1]?.headers.authorization).toBeUndefined();
  });
});
