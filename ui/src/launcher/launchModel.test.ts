import { describe, expect, it } from "vitest";
import { ApiRequestError } from "../lib/apiClient";
import type { ManifestFile, ProfileSummary, SignedManifest } from "../lib/apiTypes";
import {
  clampMemory,
  disabledOptionalPaths,
  exitMessage,
  failureFullText,
  filesForPlatform,
  idleProgress,
  makeClientNonce,
  optionalAddons,
  orderProfiles,
  progressPercent,
  protectedFilesMessage,
  selectedProfile,
  serverLabel,
  statusForStage,
  statusText,
  updatePercent,
  type LaunchStatus,
} from "./launchModel";

function profile(id: string, displayName: string, priority: number, minecraftVersion = "1.21.1"): ProfileSummary {
  return { id, displayName, priority, minecraftVersion, description: "" };
}

function manifestOf(files: ManifestFile[]): SignedManifest {
  const manifest = { files, profileVersion: "7", memory: { minimumMb: 1024, maximumMb: 2048 } };
  return { manifest, signature: "", algorithm: "Ed25519", keyId: "k" } as unknown as SignedManifest;
}

const linux = { os: "linux", arch: "x86_64" };

describe("profile order and selection", () => {
  it("puts higher priorities first and orders equal ones by the locale's order of the name", () => {
    const ordered = orderProfiles([
      profile("b", "Яблоко", 1),
      profile("c", "ёжик", 1),
      profile("d", "Zeta", 5),
      profile("e", "апрель", 1),
      profile("f", "Ель", 1),
    ]);
    // Locale order puts "ё" next to "е" and ignores case, unlike code-point order.
    expect(ordered.map((p) => p.displayName)).toEqual(["Zeta", "апрель", "ёжик", "Ель", "Яблоко"]);
  });

  it("falls back to the first profile when the selected id is gone", () => {
    const list = [profile("a", "A", 1), profile("b", "B", 1)];
    expect(selectedProfile(list, "b")?.id).toBe("b");
    expect(selectedProfile(list, "gone")?.id).toBe("a");
    expect(selectedProfile([], "a")).toBeUndefined();
  });

  it.each([
    ["Nebrix 1.21.1", "1.21.1", "Nebrix 1.21.1"],
    ["Nebrix", "1.21.1", "Nebrix 1.21.1"],
  ])("labels %s with version %s as %s", (name, version, label) => {
    expect(serverLabel(profile("x", name, 0, version))).toBe(label);
  });
});

describe("optional files", () => {
  const files: ManifestFile[] = [
    { path: "mods/on-by-default.jar", policy: "optional", type: "mod" },
    { path: "mods/off-by-default.jar", policy: "optional", type: "mod", defaultEnabled: false },
    { path: "mods/required.jar", policy: "required", type: "mod", defaultEnabled: false },
    { path: "resourcepacks/pack.zip", policy: "optional", type: "resource_pack", defaultEnabled: true },
    { path: "config/opt.toml", policy: "optional", type: "config", defaultEnabled: false },
    { path: "mods/windows-only.jar", policy: "optional", type: "mod", defaultEnabled: false, platforms: [{ os: "windows", arch: "any" }] },
    { path: "mods/nowhere.jar", policy: "optional", type: "mod", defaultEnabled: false, platforms: [] },
    { path: "mods/any-linux.jar", policy: "optional", type: "mod", defaultEnabled: false, platforms: [{ os: "any", arch: "x86_64" }] },
  ];

  it("switches off what the player chose, else what the manifest starts off, in list order", () => {
    const overrides = { "mods/on-by-default.jar": false, "mods/off-by-default.jar": true };
    expect(disabledOptionalPaths(files.slice(0, 5), overrides)).toEqual(["mods/on-by-default.jar", "config/opt.toml"]);
    expect(disabledOptionalPaths(files.slice(0, 5), {})).toEqual(["mods/off-by-default.jar", "config/opt.toml"]);
  });

  it("leaves out files that do not apply to the running platform", () => {
    const paths = disabledOptionalPaths(filesForPlatform(manifestOf(files), linux), {});
    expect(paths).toEqual(["mods/off-by-default.jar", "config/opt.toml", "mods/any-linux.jar"]);
    // Outside the desktop shell nothing is known about the platform, so nothing is left out.
    expect(filesForPlatform(manifestOf(files), undefined)).toHaveLength(files.length);
  });

  it("lists only optional mods and resource packs for this platform as add-ons", () => {
    expect(optionalAddons(manifestOf(files), linux).map((f) => f.path)).toEqual([
      "mods/on-by-default.jar",
      "mods/off-by-default.jar",
      "resourcepacks/pack.zip",
      "mods/any-linux.jar",
    ]);
    expect(optionalAddons(null, linux)).toEqual([]);
  });
});

describe("progress", () => {
  it.each<[string, string | null, LaunchStatus, string]>([
    ["java-waiting", "Java 21", "downloading", "Ожидаем подготовку Java 21"],
    ["java-downloading", "Java 17", "downloading", "Загружаем Java 21"],
    ["java-verifying", "Java 21", "downloading", "Проверяем Java 21"],
    ["java-extracting", "Java 21", "downloading", "Устанавливаем Java 21"],
    ["java-ready", "Java 21", "downloading", "Java 21 готова"],
    ["minecraft-resolving", "Fabric 0.16.9", "downloading", "Получаем: Fabric 0.16.9"],
    ["minecraft-resolving", null, "downloading", "Получаем Minecraft"],
    ["minecraft-downloading", "client.jar", "downloading", "Загрузка: client.jar"],
    ["minecraft-downloading", null, "downloading", "Загружаем Minecraft"],
    ["checking", null, "checking", "Проверяем сборку"],
    ["downloading", "mods/a.jar", "downloading", "Загрузка: mods/a.jar"],
    ["downloading", null, "downloading", "Обновляем клиент"],
    ["ready", null, "ready", "Клиент готов"],
    ["minecraft-ready", null, "launching", "Запускаем Minecraft"],
    ["minecraft-ready", null, "running", "Minecraft запущен"],
    ["ready", null, "error", "Требуется внимание"],
    ["idle", null, "idle", "Готов к запуску"],
  ])("stage %s (file %s) while %s reads %s", (stage, currentFile, status, text) => {
    expect(statusText(status, { ...idleProgress, stage, currentFile })).toBe(text);
  });

  it.each<[string, LaunchStatus | undefined]>([
    ["minecraft-resolving", "downloading"],
    ["minecraft-downloading", "downloading"],
    ["java-extracting", "downloading"],
    ["minecraft-ready", "launching"],
    ["downloading", undefined],
    ["ready", undefined],
  ])("stage %s moves the launch to %s", (stage, status) => {
    expect(statusForStage(stage)).toBe(status);
  });

  it("rounds the byte share, caps it at 100 and without totals shows 100 only when done", () => {
    const bytes = (completedBytes: number, totalBytes: number) => ({ ...idleProgress, completedBytes, totalBytes });
    expect(progressPercent("downloading", bytes(1, 3))).toBe(33);
    expect(progressPercent("downloading", bytes(5, 3))).toBe(100);
    expect(progressPercent("ready", bytes(0, 0))).toBe(100);
    expect(progressPercent("running", bytes(0, 0))).toBe(100);
    expect(progressPercent("downloading", bytes(0, 0))).toBe(0);
    expect([updatePercent(1, 3), updatePercent(9, 3), updatePercent(5, 0)]).toEqual([33, 100, 0]);
  });
});

describe("launch values", () => {
  it.each([
    [4096, 2048],
    [512, 1024],
    [1536, 1536],
  ])("clamps a setting of %i MB to %i MB within 1024..2048", (setting, launched) => {
    expect(clampMemory(setting, { minimumMb: 1024, maximumMb: 2048 })).toBe(launched);
  });

  it("lets the minimum win when the bounds cross", () => {
    expect(clampMemory(4096, { minimumMb: 3000, maximumMb: 2000 })).toBe(3000);
  });

  it("makes a fresh 64-digit lower-case hex nonce each time", () => {
    const nonces = new Set(Array.from({ length: 20 }, makeClientNonce));
    expect(nonces.size).toBe(20);
    for (const nonce of nonces) expect(nonce).toMatch(/^[0-9a-f]{64}$/);
  });
});

describe("messages", () => {
  it("names only the first three changed files", () => {
    const paths = ["a", "b", "c", "d", "e"];
    expect(protectedFilesMessage(paths, true)).toBe(
      "Целостность сборки нарушена: a, b, c. Изменённые файлы изолированы. Minecraft немедленно остановлен.",
    );
    expect(protectedFilesMessage(["mods/x.jar"], false)).toBe(
      "Целостность сборки нарушена: mods/x.jar. Изменённые файлы изолированы. Запуск Minecraft отменён.",
    );
  });

  it.each([
    [0, undefined],
    [null, undefined],
    [1, "Minecraft завершился с кодом 1. Проверьте логи игры."],
    [-1073741819, "Minecraft завершился с кодом -1073741819. Проверьте логи игры."],
  ])("an exit with code %s gives %s", (code, text) => {
    expect(exitMessage(code)).toBe(text);
  });

  it("writes a failure as its kind and message, an API refusal as a plain error", () => {
    expect(failureFullText(new ApiRequestError("Профиль не найден", 404, "NOT_FOUND"))).toBe("Error: Профиль не найден");
    expect(failureFullText(new TypeError("Failed to fetch"))).toBe("TypeError: Failed to fetch");
  });
});
