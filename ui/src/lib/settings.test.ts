// @vitest-environment jsdom
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  defaultSettings,
  LEGACY_DISABLED_OPTIONAL_FILES_KEY,
  loadOptionalFileOverrides,
  loadSettings,
  OPTIONAL_FILE_OVERRIDES_KEY,
  saveSettings,
  SETTINGS_KEY,
} from "./settings";

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

/** Storage as a full disk leaves it: reads work, every write throws. */
function refuseWrites() {
  vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
    throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
  });
}

describe("loadSettings", () => {
  it.each<[string, string | null, object]>([
    ["nothing stored", null, defaultSettings],
    ["one member", '{"memoryMb":8192}', { ...defaultSettings, memoryMb: 8192 }],
    ["an extra member", '{"fullscreen":true,"theme":"x"}', { ...defaultSettings, fullscreen: true, theme: "x" }],
    ["unparsable text", "{memoryMb:", defaultSettings],
    ["null", "null", defaultSettings],
    ["an array", "[1,2]", defaultSettings],
    ["a number", "42", defaultSettings],
    ["a text", '"x"', defaultSettings],
  ])("with %s", (_name, text, expected) => {
    if (text !== null) localStorage.setItem(SETTINGS_KEY, text);
    expect(loadSettings(SETTINGS_KEY, defaultSettings)).toEqual(expected);
  });

  it("answers a copy that does not touch the defaults", () => {
    const loaded = loadSettings();
    loaded.memoryMb = 1;
    expect(defaultSettings.memoryMb).toBe(4096);
  });

  it("stores the defaults' members in order, then extra ones, with a not-a-number size as null", () => {
    saveSettings({ ...defaultSettings });
    expect(localStorage.getItem(SETTINGS_KEY)).toBe(
      '{"memoryMb":4096,"showLogsOnLaunch":false,"windowWidth":null,"windowHeight":null,"fullscreen":false,"additionalJvmArguments":"","autoConnect":true}',
    );
    localStorage.setItem(SETTINGS_KEY, '{"theme":"x","autoConnect":false}');
    saveSettings({ ...loadSettings(), windowWidth: Number.NaN });
    expect(localStorage.getItem(SETTINGS_KEY)).toBe(
      '{"memoryMb":4096,"showLogsOnLaunch":false,"windowWidth":null,"windowHeight":null,"fullscreen":false,"additionalJvmArguments":"","autoConnect":false,"theme":"x"}',
    );
  });
});

describe("loadOptionalFileOverrides", () => {
  it("migrates the older record once, keeps it, and reads the newer key afterwards", () => {
    const legacy = '{"p1":["mods/a.jar",7],"p2":"mods/b.jar","p3":[]}';
    localStorage.setItem(LEGACY_DISABLED_OPTIONAL_FILES_KEY, legacy);
    expect(loadOptionalFileOverrides()).toEqual({ p1: { "mods/a.jar": false }, p3: {} });
    expect(localStorage.getItem(OPTIONAL_FILE_OVERRIDES_KEY)).toBe('{"p1":{"mods/a.jar":false},"p3":{}}');
    expect(localStorage.getItem(LEGACY_DISABLED_OPTIONAL_FILES_KEY)).toBe(legacy);

    localStorage.setItem(LEGACY_DISABLED_OPTIONAL_FILES_KEY, '{"p9":["mods/z.jar"]}');
    expect(loadOptionalFileOverrides()).toEqual({ p1: { "mods/a.jar": false }, p3: {} });
  });

  it("writes an empty record when there is nothing to migrate", () => {
    expect(loadOptionalFileOverrides()).toEqual({});
    expect(localStorage.getItem(OPTIONAL_FILE_OVERRIDES_KEY)).toBe("{}");
  });

  it.each<[string, string | null, string | null, object, string | null]>([
    // stored newer text, stored older text, result, newer key afterwards
    ["a valid record", '{"p":{"mods/a.jar":true,"mods/b.jar":false}}', null, { p: { "mods/a.jar": true, "mods/b.jar": false } }, '{"p":{"mods/a.jar":true,"mods/b.jar":false}}'],
    ["unparsable newer text", "{oops", '{"p":["mods/a.jar"]}', {}, "{oops"],
    ["an unparsable older record", null, "[oops", {}, null],
    ["an older record that is an array", null, '["mods/a.jar"]', {}, null],
    ["an older record that is null", null, "null", {}, null],
    ["a newer record that is null", "null", '{"p":["mods/a.jar"]}', { p: { "mods/a.jar": false } }, '{"p":{"mods/a.jar":false}}'],
    ["a newer record that is an array", "[1]", null, {}, "{}"],
    ["a newer record that is a number", "5", null, {}, "{}"],
    ["a newer record with odd members", '{"p":{"a":true,"b":"no"},"q":[1],"r":null}', null, { p: { a: true } }, '{"p":{"a":true,"b":"no"},"q":[1],"r":null}'],
  ])("with %s", (_name, newer, older, expected, newerAfter) => {
    if (newer !== null) localStorage.setItem(OPTIONAL_FILE_OVERRIDES_KEY, newer);
    if (older !== null) localStorage.setItem(LEGACY_DISABLED_OPTIONAL_FILES_KEY, older);
    expect(loadOptionalFileOverrides()).toEqual(expected);
    expect(localStorage.getItem(OPTIONAL_FILE_OVERRIDES_KEY)).toBe(newerAfter);
  });

  it("answers the migrated choices when storage refuses to keep them, and migrates again next time", () => {
    localStorage.setItem(LEGACY_DISABLED_OPTIONAL_FILES_KEY, '{"p1":["mods/a.jar"]}');
    refuseWrites();
    expect(loadOptionalFileOverrides()).toEqual({ p1: { "mods/a.jar": false } });
    expect(localStorage.getItem(OPTIONAL_FILE_OVERRIDES_KEY)).toBeNull();

    vi.restoreAllMocks();
    expect(loadOptionalFileOverrides()).toEqual({ p1: { "mods/a.jar": false } });
    expect(localStorage.getItem(OPTIONAL_FILE_OVERRIDES_KEY)).toBe('{"p1":{"mods/a.jar":false}}');
  });
});

