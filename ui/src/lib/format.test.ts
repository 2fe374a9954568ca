import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";
import { addonNameFromPath, formatMonths, formatSize, isHttpsUrl, isVersionOlder, launcherBuildVersion } from "./format";

describe("isVersionOlder", () => {
  it.each<[string, string, boolean]>([
    ["0.6.3", "0.6.10", true],
    ["0.6.10", "0.6.3", false],
    ["0.6.3", "0.6.3-beta", false],
    ["0.6.3-beta", "0.6.4", true],
    ["0.6", "0.6.0", false],
    ["0.6", "0.6.1", true],
    ["0.7.0", "0.6.9", false],
    ["1.x.0", "1.2.0", false],
    ["1.x.0", "1.x.1", true],
    ["0.6.3+build", "0.6.4", false],
    ["0.6.3", "0.6.3", false],
    [" 0 . 6 . 3 ", "0.6.4", true],
    ["0..3", "0.1.0", true],
    ["0.6.3.9", "0.6.3", false],
    ["", "0.0.1", true],
    [launcherBuildVersion, launcherBuildVersion, false],
  ])("(%s, %s) is %s", (a, b, older) => {
    expect(isVersionOlder(a, b)).toBe(older);
  });
});

describe("launcherBuildVersion", () => {
  it("is the project version of the top-level CMakeLists.txt", () => {
    const cmakeLists = readFileSync(new URL("../../../CMakeLists.txt", import.meta.url), "utf8");
    expect(cmakeLists).toContain(`project(velk_launcher VERSION ${launcherBuildVersion} `);
  });
});

describe("formatSize", () => {
  it.each<[number, string]>([
    [Number.NaN, "0 Б"],
    [Number.POSITIVE_INFINITY, "0 Б"],
    [-5, "0 Б"],
    [0, "0 Б"],
    [1, "1 Б"],
    [1023, "1023 Б"],
    [1024, "1.0 КБ"],
    [1280, "1.3 КБ"],
    [1075, "1.0 КБ"],
    [1048575, "1024.0 КБ"],
    [1048576, "1.0 МБ"],
    [1073741824, "1.0 ГБ"],
    [1099511627776, "1024.0 ГБ"],
  ])("%d bytes is %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });
});

describe("addonNameFromPath", () => {
  it.each([
    ["mods/Extra_Tools.JAR", "Extra Tools"],
    ["resourcepacks/pack.zip", "pack.zip"],
    ["mods/deep/dir/a_b_c.jar", "a b c"],
    ["mods/x.jar.jar", "x.jar"],
    ["plain.jar", "plain"],
  ])("%s gives %s", (path, name) => {
    expect(addonNameFromPath(path)).toBe(name);
  });
});

describe("isHttpsUrl", () => {
  it.each<[string | null | undefined, boolean]>([
    ["https://t.me/velk", true],
    ["HTTPS://EXAMPLE.TEST/a", true],
    ["http://example.test", false],
    ["/relative/path", false],
    ["not a url", false],
    ["javascript:alert(1)", false],
    ["", false],
    [null, false],
    [undefined, false],
  ])("%s is %s", (value, https) => {
    expect(isHttpsUrl(value)).toBe(https);
  });
});

describe("formatMonths", () => {
  it.each([
    [1, "1 МЕСЯЦ"],
    [2, "2 МЕСЯЦА"],
    [4, "4 МЕСЯЦА"],
    [5, "5 МЕСЯЦЕВ"],
    [6, "6 МЕСЯЦЕВ"],
    [11, "11 МЕСЯЦЕВ"],
    [12, "12 МЕСЯЦЕВ"],
    [21, "21 МЕСЯЦ"],
    [22, "22 МЕСЯЦА"],
    [111, "111 МЕСЯЦЕВ"],
    [0, "0 МЕСЯЦЕВ"],
  ])("%d months read %s", (months, text) => {
    expect(formatMonths(months)).toBe(text);
  });
});
