// The launcher's version is written once, as the project version in the top-level
// CMakeLists.txt; the page's build and its browser tests read it from there.
import { readFileSync } from "node:fs";

export function projectVersion() {
  const cmakeLists = readFileSync(new URL("../CMakeLists.txt", import.meta.url), "utf8");
  const version = /^project\(\S+ VERSION (\d+\.\d+\.\d+)/m.exec(cmakeLists)?.[1];
  if (!version) throw new Error("no project version in ../CMakeLists.txt");
  return version;
}
