// The application version WebKit reports, compared with the project version as three numbers.
// WebKit leaves trailing zeros out of the version it reports (0.7.0 is "0.7", 1.0.0 is "1"), so
// a missing number counts as 0.
import assert from "node:assert/strict";

export const versionNumbers = (text) => {
  assert.match(text ?? "", /^\d+(\.\d+){0,2}$/, `a version: ${text}`);
  const [major, minor = "0", patch = "0"] = text.split(".");
  return [major, minor, patch].map(Number);
};

/** Whether the reported version names the project version. */
export const sameVersion = (reported, project) => {
  const [a, b] = [versionNumbers(reported), versionNumbers(project)];
  return a.every((number, index) => number === b[index]);
};
