// Small helpers shared by the screens: versions, links, add-on names and sizes.

/** The launcher's own version as the page knows it; the same text as the application's version. */
export const launcherBuildVersion: string = __VELK_VERSION__;

// One version component: surrounding white space ignored, empty gives 0, anything else not a
// decimal number gives NaN (so "3+build" is not read as 3).
function versionComponent(piece: string): number {
  const text = piece.trim();
  if (text === "") return 0;
  return /^\d+$/.test(text) ? Number(text) : Number.NaN;
}

function versionComponents(version: string): number[] {
  const release = version.split("-", 1)[0] ?? "";
  return release.split(".").map(versionComponent);
}

/**
 * Whether version text `a` is older than `b`, comparing major, minor and patch; a pre-release part
 * is ignored and a component that is not a number decides nothing.
 */
export function isVersionOlder(a: string, b: string): boolean {
  const left = versionComponents(a);
  const right = versionComponents(b);
  for (let i = 0; i < 3; i++) {
    const x = left[i] ?? 0;
    const y = right[i] ?? 0;
    if (x < y) return true;
    if (x > y) return false;
  }
  return false;
}

/** Reads a decimal number the way version components are read (NaN when it is not one). */
export function parseDecimal(text: string): number {
  return versionComponent(text);
}

/** True for an absolute address of the HTTPS scheme. */
export function isHttpsUrl(value: string | null | undefined): boolean {
  if (!value) return false;
  try {
    return new URL(value).protocol === "https:";
  } catch {
    return false;
  }
}

/** A readable add-on name from its manifest path: the file name without ".jar", "_" as spaces. */
export function addonNameFromPath(path: string): string {
  const name = path.slice(path.lastIndexOf("/") + 1);
  return name.replace(/\.jar$/i, "").replace(/_/g, " ");
}

const SIZE_UNITS = ["Б", "КБ", "МБ", "ГБ"] as const;

/** A byte count for people: "1023 Б", "1.3 КБ", up to gigabytes. */
export function formatSize(bytes: number): string {
  if (!Number.isFinite(bytes) || bytes <= 0) return "0 Б";
  // Counted rather than taken from a logarithm, which lands just below 3 for exactly 1 GiB.
  let index = 0;
  while (index < 3 && bytes >= 1024 ** (index + 1)) index++;
  const value = bytes / 1024 ** index;
  // One decimal, halves rounded up (toFixed would round 1.25 down through binary representation).
  const text = index === 0 ? String(Math.round(value)) : (Math.round(value * 10) / 10).toFixed(1);
  return `${text} ${SIZE_UNITS[index]}`;
}

/** "1 МЕСЯЦ", "3 МЕСЯЦА", "6 МЕСЯЦЕВ": the number of months with the noun in its Russian plural form. */
export function formatMonths(months: number): string {
  const lastTwo = Math.abs(months) % 100;
  const last = lastTwo % 10;
  const noun =
    !Number.isInteger(months) || (lastTwo >= 11 && lastTwo <= 14) || last === 0 || last >= 5
      ? "МЕСЯЦЕВ"
      : last === 1
        ? "МЕСЯЦ"
        : "МЕСЯЦА";
  return `${months} ${noun}`;
}
