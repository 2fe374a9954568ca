// The harness itself: the page loads in Chromium and reaches its bridge.
import assert from "node:assert/strict";
import { after, test } from "node:test";
import { closeAll, openPage } from "./harness.mjs";

after(closeAll);

test("the page starts the back end through the bridge once", async () => {
  const page = await openPage({ commands: { bootstrap_launcher: () => ({ ok: true }) } });
  await page.waitForFunction(() => document.querySelector("#root")?.childElementCount > 0);
  await page.waitForTimeout(300);
  assert.equal(page.callsOf("bootstrap_launcher").length, 1);
  await page.context().close();
});

test("outside the shell no command is called", async () => {
  const page = await openPage({ shell: false });
  await page.waitForFunction(() => document.querySelector("#root")?.childElementCount > 0);
  assert.equal(page.calls.length, 0);
  await page.context().close();
});
