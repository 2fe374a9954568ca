// The launcher screen's pure rules: profile order, optional-file choices, progress and status
// texts, memory bounds and the client nonce. No state and no calls here.
import { ApiRequestError } from "../lib/apiClient";
import type { ManifestFile, ProfileSummary, SignedManifest } from "../lib/apiTypes";
import { errorText } from "../lib/errors";

export type LaunchStatus = "idle" | "checking" | "downloading" | "ready" | "launching" | "running" | "error";

/** The payload of `launcher-progress`. */
export interface LauncherProgress {
  stage: string;
  currentFile?: string | null;
  completedBytes: number;
  totalBytes: number;
  completedFiles: number;
  totalFiles: number;
  bytesPerSecond?: number;
}

export const idleProgress: LauncherProgress = {
  stage: "idle",
  currentFile: null,
  completedBytes: 0,
  totalBytes: 0,
  completedFiles: 0,
  totalFiles: 0,
};

export const checkingProgress: LauncherProgress = {
  stage: "checking",
  currentFile: null,
  completedBytes: 0,
  totalBytes: 0,
  completedFiles: 0,
  totalFiles: 0,
  bytesPerSecond: 0,
};

/** One profile's choices of optional files: manifest path → switched on. */
export type ProfileOverrides = Record<string, boolean>;

/** What the page reads of a manifest envelope's signed content. */
export interface ManifestContent {
  files: ManifestFile[];
  profileVersion: string;
  memory: { minimumMb: number; maximumMb: number };
}

/** The signed content inside an envelope as the API server sends it (`manifest`, then the signature). */
export function manifestContent(envelope: SignedManifest): ManifestContent {
  return (envelope as unknown as { manifest: ManifestContent }).manifest;
}

export interface Platform {
  os: string;
  arch: string;
}

/** Highest priority first; equal priorities in the locale's order of the display name. */
export function orderProfiles(profiles: readonly ProfileSummary[]): ProfileSummary[] {
  return [...profiles].sort((a, b) => b.priority - a.priority || a.displayName.localeCompare(b.displayName));
}

/** The selected id when it is still listed, else the first profile. */
export function selectedProfile(profiles: readonly ProfileSummary[], selectedId: string): ProfileSummary | undefined {
  return profiles.find((p) => p.id === selectedId) ?? profiles[0];
}

/**
 * Whether a file applies to the running platform, by the same rule the back end uses: no list
 * applies everywhere, an empty list nowhere, "any" matches every os or arch. Without a known
 * platform (outside the desktop shell) every file applies.
 */
export function appliesToPlatform(file: ManifestFile, running: Platform | undefined): boolean {
  const platforms = file.platforms as Platform[] | null | undefined;
  if (!running || platforms === undefined || platforms === null) return true;
  return platforms.some(
    (p) => (p.os === "any" || p.os === running.os) && (p.arch === "any" || p.arch === running.arch),
  );
}

export function isOptionalFileEnabled(file: ManifestFile, overrides: ProfileOverrides): boolean {
  const stored = overrides[file.path];
  if (typeof stored === "boolean") return stored;
  if (typeof file.defaultEnabled === "boolean") return file.defaultEnabled;
  return true;
}

/** Paths of the optional files switched off, in list order. */
export function disabledOptionalPaths(files: readonly ManifestFile[], overrides: ProfileOverrides): string[] {
  return files.filter((f) => f.policy === "optional" && !isOptionalFileEnabled(f, overrides)).map((f) => f.path);
}

/**
 * The files a launch may switch off on this platform. The back end refuses to switch off a file
 * that does not apply here, so a default-off file meant for another platform is left out.
 */
export function filesForPlatform(manifest: SignedManifest | null, running: Platform | undefined): ManifestFile[] {
  const files = manifest ? manifestContent(manifest).files : [];
  return files.filter((f) => appliesToPlatform(f, running));
}

/** The optional mods and resource packs the settings panel lists, in manifest order. */
export function optionalAddons(manifest: SignedManifest | null, running: Platform | undefined): ManifestFile[] {
  return filesForPlatform(manifest, running).filter(
    (f) => f.policy === "optional" && (f.type === "mod" || f.type === "resource_pack"),
  );
}

/** The status a progress stage moves the launch to, or undefined when it leaves it alone. */
export function statusForStage(stage: string): LaunchStatus | undefined {
  if (stage === "minecraft-resolving" || stage === "minecraft-downloading" || stage.startsWith("java-")) {
    return "downloading";
  }
  if (stage === "minecraft-ready") return "launching";
  return undefined;
}

export function isBusy(status: LaunchStatus): boolean {
  return status === "checking" || status === "downloading" || status === "launching" || status === "running";
}

export function progressPercent(status: LaunchStatus, progress: LauncherProgress): number {
  if (progress.totalBytes) return Math.min(100, Math.round((progress.completedBytes / progress.totalBytes) * 100));
  return status === "ready" || status === "running" ? 100 : 0;
}

export function updatePercent(downloaded: number, total: number): number {
  if (!total) return 0;
  return Math.min(100, Math.round((downloaded / total) * 100));
}

const javaStageTexts: Record<string, string> = {
  "java-waiting": "Ожидаем подготовку Java 21",
  "java-downloading": "Загружаем Java 21",
  "java-verifying": "Проверяем Java 21",
  "java-extracting": "Устанавливаем Java 21",
  "java-ready": "Java 21 готова",
};

const statusTexts: Record<LaunchStatus, string> = {
  idle: "Готов к запуску",
  checking: "Проверяем сборку",
  downloading: "Обновляем клиент",
  ready: "Клиент готов",
  launching: "Запускаем Minecraft",
  running: "Minecraft запущен",
  error: "Требуется внимание",
};

export function statusText(status: LaunchStatus, progress: LauncherProgress): string {
  const file = progress.currentFile;
  const java = javaStageTexts[progress.stage];
  if (java) return java;
  if (progress.stage === "minecraft-resolving") return file ? `Получаем: ${file}` : "Получаем Minecraft";
  if (progress.stage === "minecraft-downloading") return file ? `Загрузка: ${file}` : "Загружаем Minecraft";
  if (status === "downloading" && file) return `Загрузка: ${file}`;
  return statusTexts[status];
}

/** The setting, at most the manifest's maximum, then at least its minimum. */
export function clampMemory(memoryMb: number, bounds: { minimumMb: number; maximumMb: number }): number {
  return Math.max(bounds.minimumMb, Math.min(memoryMb, bounds.maximumMb));
}

/** 32 bytes from the platform's strong random source as 64 lower-case hex digits. */
export function makeClientNonce(): string {
  const bytes = new Uint8Array(32);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

/** The name alone when it already names its game version, else the name and the version. */
export function serverLabel(profile: ProfileSummary): string {
  return profile.displayName.includes(profile.minecraftVersion)
    ? profile.displayName
    : `${profile.displayName} ${profile.minecraftVersion}`;
}

export function serverCardImage(displayName: string): string {
  return displayName.toLowerCase().includes("nebrix")
    ? "/assets/6a8641c7ee94e00b39bf0f2507e0b7ff01fb96e2-BSNdGQWj.webp"
    : "/assets/607147239c12ddcede3789c1fe082f4a4c075e88-RkUF5WOI.webp";
}

export function protectedFilesMessage(paths: readonly string[], terminated: boolean): string {
  return (
    `Целостность сборки нарушена: ${paths.slice(0, 3).join(", ")}. Изменённые файлы изолированы. ` +
    (terminated ? "Minecraft немедленно остановлен." : "Запуск Minecraft отменён.")
  );
}

/** The message for a game exit, or undefined when the code is 0 or unknown. */
export function exitMessage(exitCode: number | null | undefined): string | undefined {
  if (typeof exitCode !== "number" || exitCode === 0) return undefined;
  return `Minecraft завершился с кодом ${exitCode}. Проверьте логи игры.`;
}

/**
 * The full text form of a failure: its kind, ": " and its message. The API server's refusals
 * count as plain errors.
 */
export function failureFullText(reason: unknown): string {
  if (reason instanceof ApiRequestError) return `Error: ${reason.message}`;
  if (reason instanceof Error) return `${reason.name}: ${reason.message}`;
  return errorText(reason);
}
