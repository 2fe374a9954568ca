// The player's launch settings and optional-file choices, kept in the web view's local storage.

/** Launch settings, handed to the back end at each launch. */
export interface LauncherSettings {
  memoryMb: number;
  showLogsOnLaunch: boolean;
  /** Null: automatic. */
  windowWidth: number | null;
  /** Null: automatic. */
  windowHeight: number | null;
  fullscreen: boolean;
  additionalJvmArguments: string;
  autoConnect: boolean;
  /** Members an earlier stored record carried beyond these are kept as they were. */
  [extra: string]: unknown;
}

/** Per profile id, per manifest path: true switched on, false switched off. */
export type OptionalFileOverrides = Record<string, Record<string, boolean>>;

export const SETTINGS_KEY = "velk-launcher-settings-v2";
export const OPTIONAL_FILE_OVERRIDES_KEY = "velk-launcher-optional-mod-overrides-v2";
/** The older record (profile id → list of switched-off paths); read once by the migration, never written. */
export const LEGACY_DISABLED_OPTIONAL_FILES_KEY = "velk-launcher-disabled-optional-mods";

export const defaultSettings: Readonly<LauncherSettings> = Object.freeze({
  memoryMb: 4096,
  showLogsOnLaunch: false,
  windowWidth: null,
  windowHeight: null,
  fullscreen: false,
  additionalJvmArguments: "",
  autoConnect: true,
});

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function storage(): Storage | undefined {
  try {
    return typeof localStorage === "undefined" ? undefined : localStorage;
  } catch {
    return undefined; // A page whose storage is switched off throws on the mere access.
  }
}

/**
 * The stored settings laid over a copy of the defaults (extra stored members kept). Unreadable
 * storage, text that is not JSON, or JSON that is not an object gives the defaults.
 */
export function loadSettings(key: string = SETTINGS_KEY, defaults: Readonly<LauncherSettings> = defaultSettings): LauncherSettings {
  try {
    const text = storage()?.getItem(key) ?? "{}";
    const stored: unknown = JSON.parse(text);
    if (!isPlainObject(stored)) return { ...defaults };
    return { ...defaults, ...stored };
  } catch {
    return { ...defaults };
  }
}

/** Writes the settings as one record; members in the defaults' order, then any extra ones. */
export function saveSettings(settings: LauncherSettings, key: string = SETTINGS_KEY): void {
  storage()?.setItem(key, JSON.stringify({ ...defaultSettings, ...settings }));
}

function overridesFrom(value: unknown): OptionalFileOverrides | undefined {
  if (!isPlainObject(value)) return undefined;
  const result: OptionalFileOverrides = {};
  for (const [profileId, entries] of Object.entries(value)) {
    if (!isPlainObject(entries)) continue;
    const switches: Record<string, boolean> = {};
    for (const [path, enabled] of Object.entries(entries)) if (typeof enabled === "boolean") switches[path] = enabled;
    result[profileId] = switches;
  }
  return result;
}

function migrateLegacyRecord(store: Storage): OptionalFileOverrides {
  const legacy: unknown = JSON.parse(store.getItem(LEGACY_DISABLED_OPTIONAL_FILES_KEY) ?? "{}");
  if (!isPlainObject(legacy)) throw new Error("older record is not an object");
  const result: OptionalFileOverrides = {};
  for (const [profileId, paths] of Object.entries(legacy)) {
    if (!Array.isArray(paths)) continue;
    const switches: Record<string, boolean> = {};
    for (const path of paths) if (typeof path === "string") switches[path] = false;
    result[profileId] = switches;
  }
  try {
    store.setItem(OPTIONAL_FILE_OVERRIDES_KEY, JSON.stringify(result));
  } catch {
    // Full storage: the choices hold for this session, and the next start migrates them again.
  }
  return result;
}

/**
 * The stored optional-file choices. Without a stored record the older list of switched-off paths
 * is migrated once and written under the newer key (storage that refuses the write still gets the
 * migrated choices answered). A stored record that is not an object of objects of booleans is
 * treated as absent; a record that cannot be read gives an empty record and writes nothing.
 */
export function loadOptionalFileOverrides(): OptionalFileOverrides {
  const store = storage();
  if (!store) return {};
  try {
    const text = store.getItem(OPTIONAL_FILE_OVERRIDES_KEY);
    if (text) {
      const parsed = overridesFrom(JSON.parse(text));
      if (parsed) return parsed;
    }
    return migrateLegacyRecord(store);
  } catch {
    return {};
  }
}

/** Writes the whole optional-file record at once. */
export function saveOptionalFileOverrides(overrides: OptionalFileOverrides): void {
  storage()?.setItem(OPTIONAL_FILE_OVERRIDES_KEY, JSON.stringify(overrides));
}
