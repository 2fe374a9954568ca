// The launcher screen in Chromium: its layout in the fixed window and the states of a launch.
import assert from "node:assert/strict";
import { after, test } from "node:test";
import { artifactPath, closeAll } from "./harness.mjs";
import { manifest, openLauncher } from "./launcherWorld.mjs";

after(closeAll);

const text = (page, selector) => page.locator(selector).first().innerText();
const content = (page, selector) => page.locator(selector).first().textContent();

/** Resolves with the next call of a command that the page makes; answer it by resolving `release`. */
function heldCommand() {
  let release;
  let reached;
  const calledPromise = new Promise((resolve) => (reached = resolve));
  const answer = new Promise((resolve) => (release = resolve));
  return {
    handler: (args) => {
      reached(args);
      return answer;
    },
    called: calledPromise,
    release: (value) => release(value),
  };
}

test("the signed-in launcher fits its window with the profile, status and cards", async () => {
  const page = await openLauncher();
  await page.getByText("42 онлайн").waitFor();
  await page.evaluate(() => document.fonts.ready);
  const scroll = await page.evaluate(() => [document.documentElement.scrollHeight, document.documentElement.scrollWidth]);
  assert.ok(scroll[0] <= 720 && scroll[1] <= 1100, `the page itself scrolls: ${scroll}`);

  const inWindow = async (selector) => {
    const box = await page.locator(selector).first().boundingBox();
    assert.ok(box, `${selector} is not shown`);
    assert.ok(box.x >= 0 && box.y >= 0 && box.x + box.width <= 1100 && box.y + box.height <= 720, `${selector} at ${JSON.stringify(box)}`);
    return box;
  };
  const title = await inWindow(".titlebar");
  const play = await inWindow(".launch-actions .play");
  const panel = await inWindow(".profile-panel");
  const cards = await inWindow(".server-design-card.selected");
  await inWindow(".welcome-card");
  await inWindow(".balance-button");
  assert.ok(title.y <= 2 && title.height >= 30, `the title bar runs along the top: ${JSON.stringify(title)}`);
  assert.ok(play.y > panel.y && play.y + play.height <= panel.y + panel.height + 1, "the play button sits in the profile panel");
  assert.ok(cards.y >= panel.y + panel.height, "the server cards are below the panel");

  assert.equal(await content(page, ".selected-server-label"), "Nebrix Fabric 1.21.1");
  assert.equal(await page.locator(".server-design-card:not(.development-card)").count(), 2);
  assert.match(await text(page, ".server-design-card.selected"), /ИГРОКОВ 42[\s\S]*ВЫБРАНО[\s\S]*Nebrix Fabric/);
  assert.equal(await text(page, ".status-area .status-line"), "Готов к запуску\n0%");
  // The social links as they stand from the left, 25 px wide and 7 px apart.
  const socials = await page.locator(".socials a").evaluateAll((links) =>
    links.map((a) => ({ title: a.title, x: a.getBoundingClientRect().x })).sort((a, b) => a.x - b.x),
  );
  assert.deepEqual(
    socials.map(({ title, x }) => [title, Math.round(x - socials[0].x)]),
    [["Discord", 0], ["VK", 32], ["Telegram", 64]],
  );
  await page.screenshot({ path: artifactPath("launcher-screen.png") });
  await page.context().close();
});

test("a launch shows its progress, hides the window while the game runs and comes back on exit", async () => {
  const prepare = heldCommand();
  const page = await openLauncher({ commands: { prepare_profile: prepare.handler } });
  await page.getByText("42 онлайн").waitFor();
  await page.getByRole("button", { name: "ИГРАТЬ" }).click();
  const prepareArgs = await prepare.called;
  assert.deepEqual(prepareArgs, {
    envelope: manifest,
    requestedDirectory: null,
    bandwidthLimitKbps: 0,
    disabledOptionalFiles: ["mods/shaders.jar"],
  });

  await page.emitEvent("launcher-progress", {
    stage: "downloading",
    currentFile: "mods/minimap.jar",
    completedBytes: 3 * 1024 * 1024,
    totalBytes: 8 * 1024 * 1024,
    completedFiles: 4,
    totalFiles: 9,
  });
  await page.getByText("Загрузка: mods/minimap.jar").waitFor();
  assert.equal(await text(page, ".status-line strong"), "38%");
  assert.equal(await text(page, ".progress-files"), "4/9 · 3.0 МБ");
  // The fill grows over .2 s: wait until it has settled where the share puts it.
  const fillShare = () =>
    page.locator(".progress > i").evaluate((el) => el.getBoundingClientRect().width / el.parentElement.getBoundingClientRect().width);
  const deadline = Date.now() + 5000;
  let fill = await fillShare();
  while (!(fill > 0.3 && fill < 0.45) && Date.now() < deadline) {
    await page.waitForTimeout(50);
    fill = await fillShare();
  }
  assert.ok(fill > 0.3 && fill < 0.45, `progress fill ${fill}`);
  const button = page.locator(".launch-actions .play");
  assert.equal(await button.innerText(), "ОБНОВЛЕНИЕ…");
  assert.equal(await button.isDisabled(), true);
  await page.screenshot({ path: artifactPath("launcher-progress.png") });

  prepare.release({ profileDir: "/profiles/fabric-main", javaPath: "/runtimes/java/bin/java" });
  await page.getByText("Minecraft запущен").waitFor();
  const launch = page.callsOf("launch_minecraft");
  assert.equal(launch.length, 1);
  assert.match(launch[0].clientNonce, /^[0-9a-f]{64}$/);
  assert.equal(launch[0].memoryMb, 4096);
  assert.equal(page.callsOf("shell:window.hide").length, 1);
  assert.equal(await button.innerText(), "ИГРА ЗАПУЩЕНА");

  await page.emitEvent("minecraft-exited", { exitCode: 3 });
  await page.getByText("Minecraft завершился с кодом 3. Проверьте логи игры.").waitFor();
  assert.equal(page.callsOf("shell:window.show").length, 1);
  assert.equal(await button.innerText(), "ИГРАТЬ");
  assert.equal(await button.isDisabled(), false);
  await page.context().close();
});

test("a refused launch shows the back end's text in the message line", async () => {
  const refusal = "Ошибка безопасности: Целостность файла mods/minimap.jar нарушена";
  const page = await openLauncher({
    commands: {
      prepare_profile: () => {
        throw refusal;
      },
    },
  });
  await page.getByText("42 онлайн").waitFor();
  await page.getByRole("button", { name: "ИГРАТЬ" }).click();
  await page.locator(".launch-error").waitFor();
  assert.equal(await text(page, ".launch-error"), refusal);
  assert.equal(await text(page, ".status-area .status-line span"), "Требуется внимание");
  const message = await page.locator(".launch-error").boundingBox();
  assert.ok(message && message.y + message.height <= 720, "the message is inside the window");
  await page.screenshot({ path: artifactPath("launcher-error.png") });
  await page.context().close();
});

test("a long message clamped to three lines shows its whole text while the keyboard focus is on it", async () => {
  const refusal = `Не удалось подготовить профиль: ${"файл mods/minimap.jar не совпадает с манифестом; ".repeat(14)}`;
  const page = await openLauncher({
    commands: {
      prepare_profile: () => {
        throw refusal;
      },
    },
  });
  await page.getByText("42 онлайн").waitFor();
  await page.getByRole("button", { name: "ИГРАТЬ" }).click();
  const line = page.locator(".launch-error");
  await line.waitFor();
  // Shown: whether the text is cut, and the line's box.
  const shown = () =>
    line.evaluate((p) => {
      const text = p.querySelector("span");
      const box = p.getBoundingClientRect();
      return { cut: text.scrollHeight > text.clientHeight + 1, top: box.top, bottom: box.bottom, height: box.height };
    });
  const clamped = await shown();
  assert.equal(clamped.cut, true, "the long text is cut to three lines");
  assert.equal(await line.getAttribute("title"), refusal);
  // A press of the mouse leaves the line as it is, so its text can be selected in place.
  await line.click();
  assert.deepEqual(await shown(), clamped);

  await page.locator(".launch-actions .secondary-action").focus();
  await page.keyboard.press("Tab");
  assert.equal(await line.evaluate((p) => p === document.activeElement), true, "Tab did not reach the message line");
  const focused = await shown();
  await page.screenshot({ path: artifactPath("launcher-error-focused.png") });
  assert.equal(focused.cut, false, "the whole text is shown");
  assert.ok(focused.height > clamped.height, "the line grew to hold the text");
  assert.equal(Math.round(focused.bottom), Math.round(clamped.bottom), "the line grows upwards");
  const panel = await page.locator(".profile-panel").boundingBox();
  assert.ok(focused.top >= panel.y, "the line stays inside the profile panel");
  await page.context().close();
});

test("the profile menu lists the profiles in order and switches the selection", async () => {
  const page = await openLauncher();
  // The profiles arrive after the launcher shows; the status line says they have.
  await page.getByText("42 онлайн").waitFor();
  // The final look hides the switcher, so its buttons are pressed through the page's own events.
  await page.getByRole("button", { name: "Выбрать профиль", includeHidden: true }).dispatchEvent("click");
  const entries = page.locator(".profile-menu button");
  await entries.nth(1).waitFor({ state: "attached" });
  assert.deepEqual(await entries.evaluateAll((b) => b.map((e) => e.querySelector("strong").textContent)), [
    "Nebrix Fabric",
    "Ванилла",
  ]);
  await entries.nth(1).dispatchEvent("click");
  await page.getByText("Недоступен").waitFor();
  assert.equal(await content(page, ".selected-server-label"), "Ванилла 1.20.4");
  assert.match(await text(page, ".server-design-card.selected"), /НЕТ СОЕДИНЕНИЯ/);
  await page.context().close();
});

/** Twelve servers, highest priority first, each with its manifest and status. */
function manyServers(count = 12) {
  const list = Array.from({ length: count }, (_, i) => ({
    id: `srv-${i + 1}`,
    displayName: `Сервер ${i + 1}`,
    priority: 100 - i,
    minecraftVersion: "1.21.1",
    description: `Описание сервера ${i + 1}`,
  }));
  const api = { "GET /api/v1/profiles": { profiles: list } };
  for (const { id } of list) {
    api[`GET /api/v1/profiles/${id}/manifest`] = manifest;
    api[`GET /api/v1/profiles/${id}/status`] = { online: true, players: 7, checkedAt: "2026-12-15T10:00:00Z" };
  }
  return api;
}

const rowState = (page) =>
  page.locator(".server-cards").evaluate((row) => ({
    scrollLeft: Math.round(row.scrollLeft),
    maxScroll: row.scrollWidth - row.clientWidth,
    className: row.className,
    mask: getComputedStyle(row).maskImage || getComputedStyle(row).webkitMaskImage,
  }));

/** Turns the wheel over the row by `deltaY` per notch, each turn seen to move it, until `done(scrollLeft)`. */
async function wheelUntil(page, deltaY, done) {
  for (let turn = 0; turn < 40; turn++) {
    const before = (await rowState(page)).scrollLeft;
    if (done(before)) return;
    await page.mouse.wheel(0, deltaY);
    await page.waitForFunction((b) => Math.round(document.querySelector(".server-cards").scrollLeft) !== b, before);
  }
  throw new Error("the wheel did not get the row there");
}

/** Whether the whole of `card` lies within the row's visible box. */
const cardInView = (page, card) =>
  card.evaluate((element) => {
    const row = element.closest(".server-cards").getBoundingClientRect();
    const box = element.getBoundingClientRect();
    return box.left >= row.left - 1 && box.right <= row.right + 1;
  });

/** A focused card lies clear of the row's 96 px faded edges, with room for its focus ring (2 px, 2 px off it). */
async function assertClearOfTheEdges(card) {
  await card.page().waitForFunction(
    (element) => {
      const row = element.closest(".server-cards").getBoundingClientRect();
      const box = element.getBoundingClientRect();
      return box.left - row.left >= 96 && row.right - box.right >= 96;
    },
    await card.elementHandle(),
    { timeout: 5000 },
  ).catch(() => undefined); // the scroll may take a frame or two; the assertions below say where it stopped
  const placed = await card.evaluate((element) => {
    const row = element.closest(".server-cards").getBoundingClientRect();
    const box = element.getBoundingClientRect();
    return { left: box.left - row.left, right: row.right - box.right, top: box.top - row.top, bottom: row.bottom - box.bottom };
  });
  assert.ok(placed.left >= 96 && placed.right >= 96, `the focused card is clear of the fades: ${JSON.stringify(placed)}`);
  assert.ok(placed.top >= 4 && placed.bottom >= 4, `the focus ring has room: ${JSON.stringify(placed)}`);
}

test("with more than three servers a vertical wheel scrolls the row, the hiding edge fades, and every server can be chosen", async () => {
  const page = await openLauncher({ api: manyServers() });
  await page.getByText("7 онлайн").waitFor();
  await page.locator(".server-cards.more-after").waitFor();
  const start = await rowState(page);
  assert.equal(start.scrollLeft, 0);
  assert.ok(start.maxScroll > 3000, `the row hides cards: ${JSON.stringify(start)}`);
  assert.equal(start.className, "server-cards more-after");
  assert.match(start.mask, /gradient/);
  await page.screenshot({ path: artifactPath("launcher-many-servers.png") });

  // An ordinary wheel, turned down over the row, moves it sideways.
  const row = await page.locator(".server-cards").boundingBox();
  await page.mouse.move(row.x + row.width / 2, row.y + row.height / 2);
  await wheelUntil(page, 300, (scrollLeft) => scrollLeft > 0);
  const moved = await rowState(page);
  assert.equal(moved.className, "server-cards more-before more-after");
  assert.equal(await page.evaluate(() => document.scrollingElement.scrollTop), 0);

  // Turned on to the far end, it shows the last server, which a click then chooses.
  await wheelUntil(page, 300, (scrollLeft) => scrollLeft >= start.maxScroll - 1);
  const end = await rowState(page);
  assert.ok(end.scrollLeft >= end.maxScroll - 1, `the wheel reaches the end: ${JSON.stringify(end)}`);
  assert.equal(end.className, "server-cards more-before");
  const last = page.locator(".server-design-card", { hasText: "Сервер 12" });
  assert.equal(await cardInView(page, last), true);
  await last.click();
  assert.equal(await content(page, ".selected-server-label"), "Сервер 12 1.21.1");
  await page.screenshot({ path: artifactPath("launcher-many-servers-end.png") });
  // A card hidden behind the faded start, reached by keyboard, stops clear of the fade.
  const ninth = page.locator(".server-design-card", { hasText: "Сервер 9" });
  await ninth.focus();
  await assertClearOfTheEdges(ninth);

  // Turned back up, it returns to the start.
  await wheelUntil(page, -300, (scrollLeft) => scrollLeft === 0);
  assert.equal((await rowState(page)).scrollLeft, 0);

  // Keyboard focus brings a hidden card into view.
  const sixth = page.locator(".server-design-card", { hasText: "Сервер 6" });
  assert.equal(await cardInView(page, sixth), false);
  await sixth.focus();
  await page.waitForFunction(() => document.querySelector(".server-cards").scrollLeft > 0);
  assert.equal(await cardInView(page, sixth), true);
  await assertClearOfTheEdges(sixth);
  await page.context().close();
});

test("a press and release on a card cut by the row's edge selects that card and leaves the row where it was", async () => {
  const page = await openLauncher({ api: manyServers(25) });
  await page.getByText("7 онлайн").waitFor();
  // Cards cut by the right edge, then by the left edge, of a row scrolled part of the way.
  for (const [scrollLeft, edge] of [
    [180, "right"],
    [900, "left"],
    [2000, "left"],
  ]) {
    await page.locator(".server-cards").evaluate((row, left) => (row.scrollLeft = left), scrollLeft);
    const target = await page.locator(".server-cards").evaluate((row, side) => {
      const area = row.getBoundingClientRect();
      const cut = [...row.querySelectorAll(".server-design-card:not(.development-card)")].find((card) => {
        const box = card.getBoundingClientRect();
        return side === "right" ? box.left < area.right - 40 && box.right > area.right : box.right > area.left + 40 && box.left < area.left;
      });
      const box = cut.getBoundingClientRect();
      // 20 px inside the visible part, clear of the faded edge's most transparent end.
      const x = side === "right" ? area.right - 20 : area.left + 20;
      return { name: cut.querySelector("strong").textContent, x, y: box.top + box.height / 2, scrollLeft: row.scrollLeft };
    }, edge);
    await page.mouse.move(target.x, target.y);
    await page.mouse.down();
    await page.mouse.up();
    await page.waitForFunction((name) => document.querySelector(".selected-server-label")?.textContent.startsWith(`${name} `), target.name, { timeout: 5000 }).catch(() => undefined);
    const after = await page.evaluate(() => ({
      selected: document.querySelector(".selected-server-label")?.textContent,
      scrollLeft: document.querySelector(".server-cards").scrollLeft,
    }));
    assert.deepEqual(after, { selected: `${target.name} 1.21.1`, scrollLeft: target.scrollLeft }, `pressed at the ${edge} edge at scroll ${scrollLeft}`);
  }
  await page.context().close();
});

for (const [name, answer] of [
  ["an empty profile list", { profiles: [] }],
  ["a failed profiles request", { status: 500, json: { error: { code: "DOWN", message: "Сервис недоступен" } } }],
]) {
  test(`with ${name} the play and settings buttons stay at the right end of the action row`, async () => {
    const page = await openLauncher({ api: { "GET /api/v1/profiles": answer } });
    await page.locator(".launch-actions .play").waitFor();
    if (answer.status) await page.locator(".launch-error").waitFor();
    else await page.waitForFunction(() => document.querySelector(".launch-actions .play")?.disabled === true);
    const [actions, play, settings] = await Promise.all(
      [".launch-actions", ".launch-actions .play", ".launch-actions .secondary-action"].map((s) => page.locator(s).boundingBox()),
    );
    assert.ok(Math.abs(play.x + play.width - (actions.x + actions.width)) <= 1, `play at ${JSON.stringify(play)} in ${JSON.stringify(actions)}`);
    assert.ok(Math.abs(settings.x + settings.width + 12 - play.x) <= 1, `settings at ${JSON.stringify(settings)}, play at ${play.x}`);
    assert.equal(await page.locator(".selected-server-label").isVisible(), false);
    await page.context().close();
  });
}
