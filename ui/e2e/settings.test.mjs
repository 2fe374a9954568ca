// The settings panel in Chromium over the signed-in launcher: the memory slider's bounds and
// steps, what "Отмена" and "Сохранить" keep, add-on switches and the repair request.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, test } from "node:test";
import { artifactPath, closeAll } from "./harness.mjs";
import { manifest, openLauncher } from "./launcherWorld.mjs";

after(closeAll);

const SETTINGS_KEY = "velk-launcher-settings-v2";
const OVERRIDES_KEY = "velk-launcher-optional-mod-overrides-v2";

async function openSettings(page) {
  await page.getByRole("button", { name: /НАСТРОЙКИ/ }).click();
  await page.locator(".modal .settings-body").waitFor();
}

async function closed(page) {
  await page.locator(".modal").waitFor({ state: "detached" });
}

const stored = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);

test("Cancel keeps the old settings but not an add-on switch; Save stores the copy", async () => {
  const page = await openLauncher();
  await page.evaluate(() => localStorage.clear());
  await page.locator(".profile-panel").waitFor();
  await openSettings(page);
  // The manifest has arrived once the add-ons tab counts its two optional files.
  await page.locator(".settings-tabs button span", { hasText: "2" }).waitFor();

  const slider = page.getByRole("slider");
  // The manifest's bounds 1024..4096 in steps of 512; the default 4096 sits at the top.
  assert.deepEqual(await slider.evaluate((s) => [s.min, s.max, s.step, s.value]), ["1024", "4096", "512", "4096"]);
  const noScroll = await page.evaluate(() => document.scrollingElement.scrollHeight <= window.innerHeight);
  assert.equal(noScroll, true, "the page does not scroll with the panel open");
  await page.screenshot({ path: artifactPath("settings-general.png") });

  await slider.fill("2048");
  await page.getByText("2048 МБ").waitFor();
  await page.getByRole("button", { name: /Дополнения/ }).click();
  await page.locator(".addon-card").first().waitFor();
  await page.screenshot({ path: artifactPath("settings-addons.png") });
  await page.locator(".addon-card input").first().uncheck();
  // The closing class lasts only until the panel goes, so record the classes it passes through.
  await page.evaluate(() => {
    const modal = document.querySelector(".modal");
    window.__modalClasses = [];
    new MutationObserver(() => window.__modalClasses.push(modal.className)).observe(modal, {
      attributes: true,
      attributeFilter: ["class"],
    });
  });
  await page.getByRole("button", { name: "Отмена" }).click();
  await closed(page);
  const classes = await page.evaluate(() => window.__modalClasses);
  assert.ok(classes.some((c) => /closing/.test(c)), `the panel's classes: ${JSON.stringify(classes)}`);
  assert.equal(await stored(page, SETTINGS_KEY), null);
  assert.deepEqual(JSON.parse(await stored(page, OVERRIDES_KEY)), { "fabric-main": { "mods/minimap.jar": false } });

  await openSettings(page);
  assert.equal(await page.getByRole("slider").inputValue(), "4096");
  await page.getByRole("slider").fill("3072");
  await page.getByLabel("Ширина окна").fill("1280");
  await page.getByText("Логи игры").click();
  await page.getByRole("button", { name: /Проверить все файлы при следующем запуске/ }).click();
  // The bridge call reaches the test on its own path, apart from the click's answer.
  for (let i = 0; i < 400 && page.callsOf("request_full_repair").length === 0; i++) await page.waitForTimeout(25);
  assert.deepEqual(page.callsOf("request_full_repair"), [{}]);
  assert.equal(await page.locator(".modal").getAttribute("class"), "modal", "the repair request keeps the panel open");
  await page.getByRole("button", { name: "Сохранить" }).click();
  await closed(page);
  assert.deepEqual(JSON.parse(await stored(page, SETTINGS_KEY)), {
    memoryMb: 3072,
    showLogsOnLaunch: true,
    windowWidth: 1280,
    windowHeight: null,
    fullscreen: false,
    additionalJvmArguments: "",
    autoConnect: true,
  });

  await openSettings(page);
  assert.equal(await page.getByRole("slider").inputValue(), "3072");
  // A press on the backdrop closes too.
  await page.mouse.click(8, 700);
  await closed(page);
  await page.close();
});

// Where the focus is, as a short text: inside the panel (and on what), or behind it.
const focusPlace = (page) =>
  page.evaluate(() => {
    const active = document.activeElement;
    const dialog = document.querySelector(".modal [role=dialog]");
    const name = active?.getAttribute("aria-label") ?? active?.textContent?.trim() ?? "";
    return dialog?.contains(active) ? `panel: ${active === dialog ? "(the panel)" : name}` : `behind: ${active?.tagName} ${name}`;
  });

test("by keys alone: the panel holds the focus, the servers behind it cannot be reached, Escape cancels", async () => {
  // Many servers: each card behind the panel is one more place Tab could wrongly reach.
  const many = Array.from({ length: 25 }, (_, i) => ({
    id: `server-${i}`,
    displayName: `Сервер ${i}`,
    priority: 100 - i,
    minecraftVersion: "1.21.1",
    description: "Тестовый сервер",
  }));
  const page = await openLauncher({ api: { "GET /api/v1/profiles": { profiles: many } } });
  await page.evaluate(() => localStorage.clear());
  await page.locator(".server-design-card.selected").waitFor();
  const selectedBefore = await page.locator(".selected-server-label").textContent();

  const opener = page.getByRole("button", { name: /НАСТРОЙКИ/ });
  await opener.focus();
  await page.keyboard.press("Enter");
  await page.locator(".modal .settings-body").waitFor();
  assert.equal(await focusPlace(page), "panel: (the panel)");
  const behind = await page.evaluate(() =>
    [".launcher-header", ".profile-stage", ".server-cards", ".titlebar"].map((s) => !!document.querySelector(s)?.closest("[inert]")),
  );
  assert.deepEqual(behind, [true, true, true, true], "the page behind the panel is inert");

  const seen = [];
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press("Tab");
    seen.push(await focusPlace(page));
  }
  for (let i = 0; i < 15; i++) {
    await page.keyboard.press("Shift+Tab");
    seen.push(await focusPlace(page));
  }
  assert.deepEqual(seen.filter((place) => !place.startsWith("panel: ")), [], "Tab left the panel");
  assert.ok(seen.includes("panel: Закрыть настройки") && seen.includes("panel: Сохранить"), JSON.stringify(seen));

  // Enter on a control of the panel works there; a card behind it cannot even be focused.
  for (let i = 0; i < 20 && !/^panel: Дополнения/.test(await focusPlace(page)); i++) await page.keyboard.press("Tab");
  await page.keyboard.press("Enter");
  await page.locator(".addons-intro").waitFor();
  await page.locator(".server-design-card").nth(3).evaluate((card) => card.focus());
  assert.match(await focusPlace(page), /^panel: /);

  await page.keyboard.press("Escape");
  await closed(page);
  assert.equal(await stored(page, SETTINGS_KEY), null, "Escape does not save");
  assert.equal(await page.evaluate(() => document.activeElement?.textContent?.trim()), "НАСТРОЙКИ");
  assert.equal(await page.locator(".selected-server-label").textContent(), selectedBefore);
  assert.equal(await page.evaluate(() => document.querySelectorAll("[inert]").length), 0);
  await page.close();
});

test("an add-on picture that answers 404 gives way to the type icon; one that loads stays", async () => {
  const cdn = "https://cdn.zorvek.example";
  const files = [
    { path: "mods/minimap.jar", policy: "optional", type: "mod", iconUrl: `${cdn}/minimap.png` },
    { path: "resourcepacks/hd.zip", policy: "optional", type: "resource_pack", iconUrl: `${cdn}/missing.png` },
  ];
  const withIcons = { ...manifest, manifest: { ...manifest.manifest, files } };
  const page = await openLauncher({ api: { "GET /api/v1/profiles/fabric-main/manifest": withIcons } });
  const png = readFileSync(new URL("../src/theme/default-skin.png", import.meta.url));
  await page.context().route(`${cdn}/**`, (route) =>
    route.request().url().endsWith("/minimap.png")
      ? route.fulfill({ status: 200, contentType: "image/png", body: png })
      : route.fulfill({ status: 404, contentType: "text/plain", body: "not found" }),
  );
  await openSettings(page);
  await page.locator(".settings-tabs button span", { hasText: "2" }).waitFor();
  await page.getByRole("button", { name: /Дополнения/ }).click();
  await page.locator(".addon-card").nth(1).locator(".addon-icon svg").waitFor();
  await page.locator(".addon-card img").first().evaluate((img) => img.decode());
  await page.screenshot({ path: artifactPath("settings-addon-icons.png") });
  const icons = await page.locator(".addon-icon").evaluateAll((boxes) =>
    boxes.map((box) => (box.querySelector("img") ? `picture ${box.querySelector("img").naturalWidth}` : box.querySelector("svg").getAttribute("class"))),
  );
  assert.equal(icons[0], "picture 64");
  assert.match(icons[1], /lucide-download/);
  await page.context().close();
});
