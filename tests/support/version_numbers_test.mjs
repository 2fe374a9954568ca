// The version compare of the window test, on its own: what WebKit reports against the project
// version, whatever version the project is at now.
import assert from "node:assert/strict";
import { sameVersion, versionNumbers } from "./version_numbers.mjs";

const cases = [
  // reported, project, same
  ["0.6.3", "0.6.3", true],
  ["0.7", "0.7.0", true],
  ["1", "1.0.0", true],
  ["1.0", "1.0.0", true],
  ["0.7", "0.7.1", false],
  ["0.7.1", "0.7.0", false],
  ["1", "0.1.0", false],
  ["0.10", "0.1.0", false],
  ["10.0.0", "1.0.0", false],
  ["0.6.30", "0.6.3", false],
];
let failed = 0;
for (const [reported, project, same] of cases) {
  try {
    assert.equal(sameVersion(reported, project), same);
    assert.equal(sameVersion(project, reported), same, "both ways");
    console.log(`ok - ${reported} against ${project}: ${same ? "same" : "refused"}`);
  } catch (error) {
    failed++;
    console.log(`not ok - ${reported} against ${project}\n  ${error.message}`);
  }
}
for (const text of ["", "0.7.", ".7", "0.7.0.1", "v0.7", "0.7.0-beta", undefined]) {
  try {
    assert.throws(() => versionNumbers(text), /a version/);
    console.log(`ok - ${JSON.stringify(text)} is not a version`);
  } catch (error) {
    failed++;
    console.log(`not ok - ${JSON.stringify(text)} taken as a version\n  ${error.message}`);
  }
}
process.exit(failed === 0 ? 0 : 1);
