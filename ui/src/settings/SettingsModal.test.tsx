// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen } from "@testing-library/react";
import { useLayoutEffect, useState } from "react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ManifestFile, SignedManifest } from "../lib/apiTypes";
import { defaultSettings, type LauncherSettings } from "../lib/settings";
import { FakeShell, installFakeShell } from "../testing/fakeShell";
import { CLOSE_DELAY_MS, SettingsModal } from "./SettingsModal";

const addons: ManifestFile[] = [
  { path: "mods/mini_map.jar", policy: "optional", type: "mod" },
  {
    path: "resourcepacks/hd.zip",
    policy: "optional",
    type: "resource_pack",
    displayName: "HD-текстуры",
    version: "2.1",
    description: "Красивее",
    defaultEnabled: false,
    iconUrl: "https://cdn.test/hd.png",
  },
];

function manifestWith(minimumMb: number, maximumMb: number): SignedManifest {
  return {
    manifest: { files: addons, profileVersion: "1", memory: { minimumMb, maximumMb } },
    signature: "c2ln",
    algorithm: "Ed25519",
    keyId: "demo",
  };
}

interface Options {
  settings?: Partial<LauncherSettings>;
  manifest?: SignedManifest | null;
  files?: ManifestFile[];
  disabled?: string[];
}

function open({ settings = {}, manifest = null, files = addons, disabled = [] }: Options = {}) {
  const actions = { onAddonToggle: vi.fn(), onSave: vi.fn(), onClose: vi.fn() };
  const view = render(
    <SettingsModal
      settings={{ ...defaultSettings, ...settings }}
      manifest={manifest}
      addons={files}
      disabledPaths={new Set(disabled)}
      {...actions}
    />,
  );
  return { ...actions, view };
}

const slider = () => screen.getByRole("slider") as HTMLInputElement;
const backdrop = (container: HTMLElement) => container.querySelector(".modal") as HTMLElement;

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  cleanup();
  vi.useRealTimers();
  installFakeShell(undefined);
});

describe("SettingsModal, general tab", () => {
  it.each<[string, SignedManifest | null, number, string, string, string]>([
    ["no manifest", null, 4096, "2048", "16384", "4096"],
    ["bounds 3000..8000", manifestWith(3000, 8000), 4096, "3000", "8000", "4096"],
    ["a stored value above the top", manifestWith(3000, 8000), 12000, "3000", "8000", "8000"],
    ["a stored value below the bottom", null, 1024, "2048", "16384", "2048"],
  ])("with %s the slider has the bounds and is clamped", (_name, manifest, memoryMb, min, max, shown) => {
    open({ manifest, settings: { memoryMb } });
    expect([slider().min, slider().max, slider().step]).toEqual([min, max, "512"]);
    // Clamped to the bounds; a real browser then snaps 8000 to the last step, 7608.
    expect(slider().value).toBe(shown);
    expect(screen.getByText(`${memoryMb} МБ`)).toBeTruthy();
  });

  it("saves the copy as it is 180 ms after the press, with edits of every row", () => {
    const { onSave, onClose, view } = open({ settings: { theme: "kept" } as Partial<LauncherSettings> });
    fireEvent.change(slider(), { target: { value: "6144" } });
    fireEvent.change(screen.getByLabelText("Ширина окна"), { target: { value: " 1280 " } });
    fireEvent.change(screen.getByLabelText("Высота окна"), { target: { value: "abc" } });
    fireEvent.click(screen.getByLabelText(/Полноэкранный режим/));
    fireEvent.click(screen.getByLabelText(/Автоматический вход/));
    fireEvent.click(screen.getByLabelText(/Логи игры/));
    fireEvent.change(screen.getByPlaceholderText("По умолчанию пусто"), { target: { value: "-XX:+UseZGC" } });
    expect(screen.getByText("6144 МБ")).toBeTruthy();

    fireEvent.click(screen.getByRole("button", { name: "Сохранить" }));
    expect(backdrop(view.container).className).toBe("modal closing");
    act(() => vi.advanceTimersByTime(CLOSE_DELAY_MS - 1));
    expect(onSave).not.toHaveBeenCalled();
    act(() => vi.advanceTimersByTime(1));
    expect(onSave).toHaveBeenCalledTimes(1);
    const saved = onSave.mock.calls[0]?.[0] as LauncherSettings;
    expect(saved).toMatchObject({
      memoryMb: 6144,
      windowWidth: 1280,
      fullscreen: true,
      autoConnect: false,
      showLogsOnLaunch: true,
      additionalJvmArguments: "-XX:+UseZGC",
      theme: "kept",
    });
    expect(saved.windowHeight).toBeNaN();
    expect(onClose).not.toHaveBeenCalled();
  });

  it("empties a window-size field back to automatic", () => {
    const { onSave } = open({ settings: { windowWidth: 800, windowHeight: 600 } });
    expect((screen.getByLabelText("Ширина окна") as HTMLInputElement).value).toBe("800");
    fireEvent.change(screen.getByLabelText("Ширина окна"), { target: { value: "" } });
    fireEvent.click(screen.getByRole("button", { name: "Сохранить" }));
    act(() => vi.advanceTimersByTime(CLOSE_DELAY_MS));
    expect(onSave.mock.calls[0]?.[0]).toMatchObject({ windowWidth: null, windowHeight: 600 });
  });

  it.each([
    ["Отмена", (_c: HTMLElement) => fireEvent.click(screen.getByRole("button", { name: "Отмена" }))],
    ["the cross", (_c: HTMLElement) => fireEvent.click(screen.getByRole("button", { name: "Закрыть настройки" }))],
    ["a press on the backdrop", (c: HTMLElement) => fireEvent.mouseDown(backdrop(c))],
    ["Escape", (_c: HTMLElement) => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Escape" })],
  ])("%s closes after 180 ms without saving", (_name, close) => {
    const { onSave, onClose, view } = open();
    fireEvent.change(slider(), { target: { value: "8192" } });
    close(view.container);
    expect(backdrop(view.container).classList.contains("closing")).toBe(true);
    act(() => vi.advanceTimersByTime(CLOSE_DELAY_MS));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onSave).not.toHaveBeenCalled();
  });

  it("does not close on a press inside the panel, nor twice on a double press", () => {
    const { onClose, view } = open();
    fireEvent.mouseDown(screen.getByRole("dialog"));
    expect(backdrop(view.container).className).toBe("modal");
    fireEvent.click(screen.getByRole("button", { name: "Отмена" }));
    fireEvent.click(screen.getByRole("button", { name: "Сохранить" }));
    act(() => vi.advanceTimersByTime(CLOSE_DELAY_MS * 2));
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("asks for a full repair at once in the shell, keeping the panel open", () => {
    const shell = new FakeShell("main");
    installFakeShell(shell);
    const { onSave, onClose, view } = open();
    fireEvent.click(screen.getByRole("button", { name: /Проверить все файлы при следующем запуске/ }));
    expect(shell.callsOf("request_full_repair")).toEqual([{}]);
    expect(backdrop(view.container).className).toBe("modal");
    expect(onSave).not.toHaveBeenCalled();
    expect(onClose).not.toHaveBeenCalled();
  });
});

describe("SettingsModal, add-ons tab", () => {
  it("shows one card per add-on with its name, version, description and origin, and a count badge", () => {
    const { view } = open({ disabled: ["resourcepacks/hd.zip"] });
    const tab = screen.getByRole("button", { name: /Дополнения/ });
    expect(tab.textContent).toBe(" Дополнения2");
    fireEvent.click(tab);
    expect(tab.className).toBe("active");
    const cards = [...view.container.querySelectorAll(".addon-list > .addon-card")];
    expect(cards.map((c) => c.querySelector(".addon-heading")?.textContent)).toEqual(["mini map", "HD-текстуры v2.1"]);
    expect(cards.map((c) => [...c.querySelectorAll("small")].map((s) => s.textContent))).toEqual([
      ["Опциональный мод профиля", "Мод · изначально включён"],
      ["Красивее", "Ресурспак · изначально выключен"],
    ]);
    expect(cards[1]?.querySelector(".addon-icon img")?.getAttribute("src")).toBe("https://cdn.test/hd.png");
    expect(cards.map((c) => (c.querySelector("input") as HTMLInputElement).checked)).toEqual([true, false]);
  });

  it("shows the type icon in place of a picture that does not load", () => {
    const files = addons.map((file) => ({ ...file, iconUrl: `https://cdn.test/missing-${file.type}.png` }));
    const { view } = open({ files });
    fireEvent.click(screen.getByRole("button", { name: /Дополнения/ }));
    const icons = () => [...view.container.querySelectorAll(".addon-icon")];
    const shown = () => icons().map((icon) => icon.querySelector("img")?.getAttribute("src") ?? icon.querySelector("svg")?.getAttribute("class"));
    expect(shown()).toEqual(["https://cdn.test/missing-mod.png", "https://cdn.test/missing-resource_pack.png"]);
    fireEvent.error(icons()[1]!.querySelector("img")!);
    expect(shown()).toEqual(["https://cdn.test/missing-mod.png", expect.stringContaining("lucide-download")]);
    fireEvent.error(icons()[0]!.querySelector("img")!);
    expect(shown()).toEqual([expect.stringContaining("lucide-blocks"), expect.stringContaining("lucide-download")]);
  });

  it("stores a switch at once, and cancelling does not undo it", () => {
    const { onAddonToggle, onClose } = open();
    fireEvent.click(screen.getByRole("button", { name: /Дополнения/ }));
    fireEvent.click(screen.getAllByRole("checkbox")[0]!);
    expect(onAddonToggle).toHaveBeenCalledWith("mods/mini_map.jar", false);
    fireEvent.click(screen.getByRole("button", { name: "Отмена" }));
    act(() => vi.advanceTimersByTime(CLOSE_DELAY_MS));
    expect(onClose).toHaveBeenCalledTimes(1);
    expect(onAddonToggle).toHaveBeenCalledTimes(1);
  });

  it("opens each tab at its top, however far the other was scrolled", () => {
    const { view } = open();
    const body = () => view.container.querySelector(".settings-body") as HTMLElement;
    body().scrollTop = 300;
    fireEvent.click(screen.getByRole("button", { name: /Дополнения/ }));
    expect(body().scrollTop).toBe(0);
    body().scrollTop = 120;
    fireEvent.click(screen.getByRole("button", { name: /Основные/ }));
    expect(body().scrollTop).toBe(0);
  });

  it("says so when the profile has no add-ons", () => {
    const { view } = open({ files: [] });
    const tab = screen.getByRole("button", { name: /Дополнения/ });
    expect(tab.textContent).toBe(" Дополнения");
    fireEvent.click(tab);
    expect(view.container.querySelector(".addons-empty")?.textContent).toBe(
      "Дополнений пока нетДля этого профиля ничего настраивать не требуется.",
    );
  });
});

describe("SettingsModal, keyboard", () => {
  // The panel over a page with its opener and a control behind it, as on the launcher screen.
  // `blursOpener`: the opener loses the focus as the panel is committed, before its effects run, as
  // WebKitGTK does with a button that the open dialog hides.
  function Page({ blursOpener = false }: { blursOpener?: boolean }) {
    const [shown, setShown] = useState(false);
    useLayoutEffect(() => {
      if (shown && blursOpener && document.activeElement instanceof HTMLElement) document.activeElement.blur();
    }, [shown, blursOpener]);
    return (
      <div className="launcher">
        <header>
          <button type="button" onClick={() => setShown(true)}>
            НАСТРОЙКИ
          </button>
          <button type="button">карта сервера</button>
        </header>
        {shown && (
          <SettingsModal
            settings={defaultSettings}
            manifest={null}
            addons={addons}
            disabledPaths={new Set()}
            onAddonToggle={vi.fn()}
            onSave={() => setShown(false)}
            onClose={() => setShown(false)}
          />
        )}
      </div>
    );
  }
  const tab = (shiftKey = false) => fireEvent.keyDown(document.activeElement ?? document.body, { key: "Tab", shiftKey });

  it("takes the focus, keeps Tab inside, makes the page behind inert and gives the focus back", () => {
    const view = render(<Page />);
    const opener = screen.getByRole("button", { name: "НАСТРОЙКИ" });
    opener.focus();
    fireEvent.click(opener);
    const dialog = screen.getByRole("dialog");
    expect(document.activeElement).toBe(dialog);
    const header = view.container.querySelector("header") as HTMLElement;
    expect(header.hasAttribute("inert")).toBe(true);

    const close = screen.getByRole("button", { name: "Закрыть настройки" });
    const save = screen.getByRole("button", { name: "Сохранить" });
    tab();
    expect(document.activeElement).toBe(close);
    tab(true);
    expect(document.activeElement).toBe(save);
    tab();
    expect(document.activeElement).toBe(close);
    // Focus that lands behind the panel anyway is brought back into it.
    screen.getByRole("button", { name: "карта сервера" }).focus();
    expect(dialog.contains(document.activeElement)).toBe(true);

    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    act(() => vi.advanceTimersByTime(CLOSE_DELAY_MS));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(header.hasAttribute("inert")).toBe(false);
    expect(document.activeElement).toBe(opener);
  });

  it("takes the last control on Shift+Tab pressed first, from the panel itself", () => {
    render(<Page />);
    fireEvent.click(screen.getByRole("button", { name: "НАСТРОЙКИ" }));
    expect(document.activeElement).toBe(screen.getByRole("dialog"));
    tab(true);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Сохранить" }));
  });

  it("wraps Shift+Tab as WebKitGTK sends it: an unnamed key whose code is Tab", () => {
    render(<Page />);
    fireEvent.click(screen.getByRole("button", { name: "НАСТРОЙКИ" }));
    tab();
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Закрыть настройки" }));
    fireEvent.keyDown(document.activeElement!, { key: "Unidentified", code: "Tab", shiftKey: true });
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Сохранить" }));
  });

  it("gives the focus back to an opener that lost it as the panel appeared", () => {
    render(<Page blursOpener />);
    const opener = screen.getByRole("button", { name: "НАСТРОЙКИ" });
    opener.focus();
    fireEvent.click(opener);
    expect(document.activeElement).toBe(screen.getByRole("dialog"));
    fireEvent.keyDown(document.activeElement!, { key: "Escape" });
    act(() => vi.advanceTimersByTime(CLOSE_DELAY_MS));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(document.activeElement).toBe(opener);
  });
});
