// The harness itself: the page loads in Chromium and reaches its bridge.
import assert from "node:assert/strict";
import { after, test } from "node:test";
import { closeAll, openPage } from "./harness.mjs";

after(closeAll);

test("the page starts the back end through the bridge once", async () => {
  const page = await openPage({ commands: { bootstrap_launcher: () => ({ ok: true }) } });
  await page.waitForFunction(() => document.querySelector("#root")?.childElementCount > 0);
  // The call comes from an effect after the first render: wait for it, then for any second one.
  for (let i = 0; i < 400 && page.callsOf("bootstrap_launcher").length === 0; i++) await page.waitForTimeout(25);
  await page.waitForTimeout(300);
  assert.equal(page.callsOf("bootstrap_launcher").length, 1);
  await page.context().close();
});

test("outside the shell no command is called", async () => {
  const page = await openPage({ shell: false });
  await page.waitForFunction(() => document.querySelector("#root")?.childElementCount > 0);
  await page.waitForTimeout(300);
  assert.deepEqual(page.calls, []);
  // An attempt fails with the bridge's own error, which is what the recorder hears.
  await page.evaluate(async () => {
    await Promise.reject(new Error("нет связи с лаунчером")).catch(() => undefined);
    await window.__velkTestRecorded;
  });
  assert.equal(page.callsOf("(no bridge)").length, 1);
  await page.context().close();
});
