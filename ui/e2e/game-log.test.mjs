// The game-log window's page in Chromium: the buffered lines, live lines, the scroll position,
// scrolling by keys.
import assert from "node:assert/strict";
import { after, test } from "node:test";
import { artifactPath, closeAll, openPage } from "./harness.mjs";

after(closeAll);

const buffered = [
  { stream: "stdout", line: "[12:00:01] [main/INFO]: Loading Minecraft 1.21.1 with Fabric Loader 0.16.9" },
  { stream: "stdout", line: "[12:00:02] [main/INFO]: Setting user: Steve" },
  { stream: "stderr", line: "[12:00:03] [Render thread/WARN]: Missing sound for event: <minecraft:item.goat_horn>" },
];

test("the game-log window shows the buffer, then follows live lines at the bottom", async () => {
  const page = await openPage({ label: "game-logs", commands: { recent_game_logs: () => buffered } });
  await page.locator(".log-viewport > div").nth(2).waitFor();
  assert.equal(page.callsOf("bootstrap_launcher").length, 0);
  assert.equal(await page.locator(".game-logs .titlebar-wordmark").getAttribute("alt"), "VELK LAUNCHER — ЛОГИ ИГРЫ");
  const tags = await page.locator(".log-viewport > div > span").allInnerTexts();
  assert.deepEqual(tags, ["OUT", "OUT", "ERR"]);
  const [outColour, errColour] = await page
    .locator(".log-viewport code")
    .evaluateAll((codes) => [codes[0], codes[2]].map((c) => getComputedStyle(c).color));
  assert.notEqual(outColour, errColour, "error lines stand out");
  await page.screenshot({ path: artifactPath("game-log-page.png") });

  for (let i = 1; i <= 300; i++) {
    await page.emitEvent("minecraft-log", { stream: i % 10 === 0 ? "stderr" : "stdout", line: `[12:01:00] [Server thread/INFO]: tick ${i}` });
  }
  await page.getByText("tick 300").waitFor();
  const viewport = page.locator(".log-viewport");
  const { top, height, scrollHeight } = await viewport.evaluate((v) => ({ top: v.scrollTop, height: v.clientHeight, scrollHeight: v.scrollHeight }));
  assert.ok(scrollHeight > height, "the lines overflow the viewport");
  assert.ok(Math.abs(top + height - scrollHeight) <= 2, `the newest line is in view: ${top} + ${height} of ${scrollHeight}`);
  const last = await page.getByText("tick 300").boundingBox();
  assert.ok(last && last.y + last.height <= 720, "the newest line is inside the window");
  const page_scroll = await page.evaluate(() => document.documentElement.scrollHeight);
  assert.ok(page_scroll <= 720, "only the viewport scrolls");
  await page.screenshot({ path: artifactPath("game-log-following.png") });

  // By keys alone: Tab from the clear button reaches the lines, and Home and End scroll them.
  await page.getByTitle("Очистить").focus();
  await page.keyboard.press("Tab");
  const region = page.getByRole("region", { name: "Вывод игры" });
  assert.equal(await region.evaluate((r) => r === document.activeElement), true, "Tab did not reach the lines");
  await page.keyboard.press("Home");
  await page.waitForFunction(() => document.querySelector(".log-viewport").scrollTop === 0);
  await page.keyboard.press("End");
  await page.waitForFunction(() => {
    const v = document.querySelector(".log-viewport");
    return Math.abs(v.scrollTop + v.clientHeight - v.scrollHeight) <= 2;
  });

  await page.getByTitle("Очистить").click();
  await page.getByText("Ожидание запуска игры").waitFor();
  assert.equal(await page.locator(".log-viewport > div:not(.log-empty)").count(), 0);
  await page.context().close();
});

test("before the game writes anything the window waits for it", async () => {
  const page = await openPage({ label: "game-logs", commands: { recent_game_logs: () => [] } });
  await page.getByText("Ожидание запуска игры").waitFor();
  const box = await page.locator(".log-empty").boundingBox();
  assert.ok(box && box.x > 0 && box.x + box.width < 1100, "the empty state is centred in the window");
  await page.screenshot({ path: artifactPath("game-log-empty.png") });
  await page.context().close();
});
