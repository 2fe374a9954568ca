// Every screen of the page in Chromium at the window's size, under the shell's content security
// policy, once with everyday content and once with long content (the longest names, errors and
// numbers the back end and the API may hand over). Each screen is photographed and measured: the
// window does not scroll, no two texts meet, no text leaves its card and none is cut without an
// ellipsis and a tooltip, and line breaks from the server are kept (see layoutProbe.mjs). The
// pictures are kept in the artifacts folder.
import assert from "node:assert/strict";
import { after, before, describe, test } from "node:test";
import { artifactDir, artifactPath, closeAll, openPage } from "./harness.mjs";
import { findLayoutFaults } from "./layoutProbe.mjs";
import { openLauncher, routeApi } from "./launcherWorld.mjs";

after(closeAll);
before(() => console.log(`layout screenshots: ${artifactDir()}`));

const expiry = "2027-03-05T10:00:00Z";

/** Everyday content, as the demo services hand it over. */
const everyday = {
  name: "everyday",
  user: { username: "Steve", email: "steve@example.test", balance: 250, twoFactorEnabled: false, hdSkinEnabled: true, hdSubscriptionExpiresAt: expiry },
  profiles: [
    { id: "fabric-main", displayName: "Nebrix Fabric", priority: 20, minecraftVersion: "1.21.1", description: "Основной сервер сообщества" },
    { id: "vanilla", displayName: "Ванилла", priority: 5, minecraftVersion: "1.20.4", description: "Чистая игра без модов" },
  ],
  status: { online: true, players: 42, capacity: 200 },
  addons: [
    { path: "mods/minimap.jar", policy: "optional", type: "mod", displayName: "Миникарта", version: "2.4.1" },
    { path: "mods/shaders.jar", policy: "optional", type: "mod", defaultEnabled: false },
    { path: "resourcepacks/pack.zip", policy: "optional", type: "resource_pack", description: "Текстуры 32×32" },
  ],
  currentFile: "mods/minimap.jar",
  error: "Ошибка безопасности: Целостность файла mods/minimap.jar нарушена",
  hdPlans: [{ months: 1 }, { months: 3 }, { months: 6 }],
  capeEligible: true,
  transactions: [
    { description: "Пополнение баланса", type: "deposit", created_at: "2026-12-01 12:30", amount: 500 },
    { description: "", type: "hd-subscription", created_at: "2026-12-02 08:00", amount: -250 },
  ],
  gateways: [
    { key: "easydonate", name: "EasyDonate" },
    { key: "demo", name: "Демо-касса" },
  ],
  logLines: [
    { stream: "stdout", line: "[12:00:01] [main/INFO]: Loading Minecraft 1.21.1 with Fabric Loader 0.16.9" },
    { stream: "stderr", line: "[12:00:03] [Render thread/WARN]: Missing sound for event: <minecraft:item.goat_horn>" },
  ],
};

const longError =
  "Ошибка безопасности: Целостность файла mods/sodium-extra-fabric-0.5.4+mc1.20.1-build.45.jar нарушена: ожидалась сумма " +
  "SHA-256 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08, а на диске другой файл.\nФайл изолирован. " +
  "Проверьте антивирус и запустите полную проверку файлов в настройках";

/** An operation named by one unbroken word of 120 characters, as a payment service may send it. */
const unbrokenDescription = `EASYDONATE_ORDER_${"0123456789abcdef".repeat(7)}`.slice(0, 120);

/**
 * The longest content: a 16-character name of the widest letter, a 64-character e-mail local part,
 * 60-character profiles, a 300-character error with a line break, an unbroken 120-character
 * history entry, 6-digit numbers.
 */
const long = {
  name: "long",
  user: {
    username: "W".repeat(16),
    email: `${"w".repeat(64)}@mail-server-of-example.test`,
    balance: 999999,
    twoFactorEnabled: true,
    hdSkinEnabled: true,
    hdSubscriptionExpiresAt: expiry,
  },
  profiles: [
    {
      id: "fabric-main",
      displayName: "Nebrix Fabric: большое выживание с модами, квестами и рынком",
      priority: 20,
      minecraftVersion: "1.21.1",
      description: "Город мастеров: сервер для строителей, торговцев и фермеров!",
    },
    {
      id: "vanilla",
      displayName: "WWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWWW",
      priority: 5,
      minecraftVersion: "1.20.4_pre_release_4_build_2026_12_31_abcdef0123456789",
      description:
        "Сезонный сервер с экономикой, кланами, войнами за территории, еженедельными ивентами и собственным лаунчером " +
        "модов.\nВайп раз в три месяца, поддержка игроков круглосуточно, без доната на силу.",
    },
  ],
  status: { online: true, players: 123456, capacity: 999999 },
  addons: [
    {
      path: "mods/minimap.jar",
      policy: "optional",
      type: "mod",
      displayName: "Расширенная мини-карта с путевыми точками и подсветкой руд",
      version: "1.2.3-beta+build.45",
      description:
        "Показывает карту местности в углу экрана, точки смерти, путевые метки и подсвечивает руды под землёй в радиусе тридцати блоков.",
    },
    { path: "resourcepacks/Faithful_64x_Ultra_Textures_Edition_2026_Remastered.zip", policy: "optional", type: "resource_pack", version: "2026.12.31-rc.1234567890" },
    // Enough more that the tab scrolls.
    ...["Sodium", "Iris", "Lithium", "Indium", "Zoomify", "Continuity"].map((name) => ({
      path: `mods/${name.toLowerCase()}.jar`,
      policy: "optional",
      type: "mod",
      displayName: name,
      description: "Ускоряет отрисовку и не меняет игру.\nСовместим с шейдерами.",
    })),
  ],
  currentFile: "mods/sodium-extra-fabric-0.5.4+mc1.20.1-build.45-with-a-very-long-file-name.jar",
  error: longError,
  hdPlans: [{ months: 1 }, { months: 3 }, { months: 6 }, { months: 12 }, { months: 120 }],
  capeEligible: false,
  capeThreshold: 100000,
  transactions: [
    { description: "Пополнение баланса через банковскую карту (EasyDonate, Россия)", type: "deposit", created_at: "2026-12-01 12:30:45", amount: 150000 },
    { description: "", type: "hd-subscription-with-a-long-operation-type", created_at: "2026-12-02 08:00:00", amount: -999999 },
    { description: unbrokenDescription, type: "deposit", created_at: "2026-12-03 09:15:00", amount: 100000 },
  ],
  gateways: [
    { key: "easydonate", name: "EasyDonate" },
    { key: "card", name: "Банковская карта, СБП или криптовалюта" },
  ],
  logLines: [
    { stream: "stdout", line: "[12:00:01] [main/INFO]: Loading Minecraft 1.21.1 with Fabric Loader 0.16.9" },
    { stream: "stderr", line: `[12:00:03] [Render thread/ERROR]: ${"x".repeat(400)}` },
    { stream: "stdout", line: `[12:00:04] [main/INFO]: ${"слово ".repeat(60)}` },
  ],
};

test("the long content is as long as it claims", () => {
  assert.equal(long.user.username.length, 16);
  assert.equal(long.user.email.split("@")[0].length, 64);
  for (const profile of long.profiles) assert.equal(profile.displayName.length, 60);
  assert.equal(long.profiles[0].description.length, 60);
  assert.equal(long.error.length, 300);
  assert.match(long.error, /\S\n\S/);
  assert.match(long.profiles[1].description, /\S\n\S/);
  assert.match(unbrokenDescription, /^\S{120}$/);
});

/** Waits until the fonts are in and every animation that ends has ended. */
async function settle(page) {
  await page.evaluate(async () => {
    await document.fonts.ready;
    const finite = document.getAnimations().filter((a) => a.effect?.getComputedTiming().endTime !== Infinity);
    await Promise.all(finite.map((a) => a.finished.catch(() => undefined)));
  });
}

/** Photographs the screen and asserts that the probe finds nothing on it. */
async function checkScreen(page, name, { layer } = {}) {
  await settle(page);
  await page.screenshot({ path: artifactPath(`layout-${name}.png`) });
  const faults = await page.evaluate(findLayoutFaults, { layer });
  assert.deepEqual(faults, [], `${name}:\n  ${faults.join("\n  ")}`);
}

/** The play button's label: its lines and the button's size. */
function playButton(page) {
  return page.locator(".launch-actions .play").evaluate((button) => {
    const range = document.createRange();
    range.selectNodeContents(button);
    const lines = new Set([...range.getClientRects()].filter((r) => r.width > 0.5).map((r) => Math.round(r.top)));
    const box = button.getBoundingClientRect();
    return { label: button.textContent, lines: lines.size, width: Math.round(box.width), height: Math.round(box.height) };
  });
}

/** Where the action row's buttons end: the play button at the row's right end, the settings button 12 px to its left. */
function actionRow(page) {
  return page.locator(".launch-actions").evaluate((row) => {
    const right = (selector) => Math.round(row.querySelector(selector).getBoundingClientRect().right);
    const play = row.querySelector(".play").getBoundingClientRect();
    return { play: right(".play") - Math.round(row.getBoundingClientRect().right), settings: right(".secondary-action") - Math.round(play.left) };
  });
}

/**
 * A launcher screen: the probe's checks, the play button's label on one line in its 116 × 32 pill,
 * and the buttons laid out from the right whether or not the server pill shows.
 */
async function checkLauncher(page, name, label) {
  await checkScreen(page, name);
  assert.deepEqual(await playButton(page), { label, lines: 1, width: 116, height: 32 });
  assert.deepEqual(await actionRow(page), { play: 0, settings: -12 }, "the play button at the right end, settings 12 px to its left");
}

/** Whether the element's box lies wholly inside what its scrolling ancestor `scroller` shows. */
function inViewOf(locator, scroller) {
  return locator.evaluate((element, selector) => {
    const box = element.getBoundingClientRect();
    const view = element.closest(selector).getBoundingClientRect();
    return box.left >= view.left - 1 && box.right <= view.right + 1 && box.top >= view.top - 1 && box.bottom <= view.bottom + 1;
  }, scroller);
}

async function assertNoPolicyViolations(page) {
  assert.deepEqual(await page.evaluate(() => window.__policyViolations), []);
}

/** A command that the test answers when it likes: `called` resolves with its arguments. */
function heldCommand() {
  let outcome;
  let reached;
  const answer = new Promise((resolve, reject) => (outcome = { resolve, reject }));
  const called = new Promise((resolve) => (reached = resolve));
  return {
    handler: (args) => {
      reached(args);
      return answer;
    },
    called,
    resolve: (value) => outcome.resolve(value),
    reject: (reason) => outcome.reject(reason),
  };
}

const refusal = (message, status = 400) => ({ status, json: { error: { code: "REFUSED", message } } });

function launcherAnswers(content, config) {
  const manifest = {
    manifest: { profileId: "fabric-main", files: content.addons, profileVersion: "2026.12.1", memory: { minimumMb: 1024, maximumMb: 8192 } },
    signature: "c2lnbmF0dXJl",
    algorithm: "Ed25519",
    keyId: "demo",
  };
  const details = {
    user: content.user,
    capeEligible: content.capeEligible,
    capeThreshold: content.capeThreshold,
    hdPlans: content.hdPlans,
    transactions: content.transactions,
    supportTelegram: "https://t.me/zorvek_support",
    gateways: content.gateways,
  };
  return {
    "POST /api/v1/auth/refresh": { accessToken: "access", refreshToken: `refresh-${"r".repeat(40)}`, user: content.user },
    "GET /api/v1/profiles": { profiles: content.profiles },
    "GET /api/v1/launcher/config": () => config,
    "GET /api/v1/profiles/fabric-main/manifest": manifest,
    "GET /api/v1/profiles/vanilla/manifest": manifest,
    "GET /api/v1/profiles/fabric-main/status": { ...content.status, checkedAt: "2026-12-15T10:00:00Z" },
    "GET /api/v1/profiles/vanilla/status": { online: false, players: 0, checkedAt: "2026-12-15T10:00:00Z" },
    "GET /api/v1/account": () => details,
    "POST /api/v1/auth/reauth": refusal(content === long ? content.error : "Неверный текущий пароль", 401),
    "POST /api/v1/account/deposit": refusal(content === long ? content.error : "Платёжный шлюз временно недоступен", 502),
  };
}

for (const content of [everyday, long]) {
  describe(`with ${content.name} content`, () => {
    test("the sign-in screen, each step", async (t) => {
      const page = await openPage({ policy: true, commands: { bootstrap_launcher: () => null, load_refresh_token: () => null } });
      const error = content === long ? content.error : null;
      await routeApi(page, {
        "POST /api/v1/auth/login": (request) =>
          request.postDataJSON().password === "right"
            ? { requiresTwoFactor: true, ticket: "ticket-1" }
            : refusal(error ?? "Неверный логин или пароль", 401),
        "POST /api/v1/auth/2fa/verify": refusal(error ?? "Неверный код", 401),
        "POST /api/v1/auth/register": refusal(error ?? "Пользователь с таким логином уже есть", 409),
      });
      await page.waitForSelector(".design-auth");
      const field = (label) => page.getByLabel(label, { exact: true });
      const submit = () => page.locator("button.purple-button").click();
      const alert = (text) => page.getByRole("alert").filter({ hasText: text.slice(0, 30) }).waitFor();

      await t.test("login", () => checkScreen(page, `${content.name}-sign-in-login`));
      await field("Ваш логин").fill(content.user.username);
      await submit();
      await field("Ваш пароль").fill("wrong");
      await submit();
      await alert(error ?? "Неверный логин или пароль");
      await t.test("password", () => checkScreen(page, `${content.name}-sign-in-password`));
      await field("Ваш пароль").fill("right");
      await submit();
      await field("Код из приложения").fill("123456");
      await submit();
      await alert(error ?? "Неверный код");
      await t.test("code", () => checkScreen(page, `${content.name}-sign-in-code`));
      await page.getByRole("button", { name: "Вернуться ко входу" }).click();
      await page.getByRole("button", { name: "У меня нет аккаунта" }).click();
      await field("Ваш логин").fill(content.user.username);
      await field("Ваша почта").fill(content.user.email);
      await field("Ваш пароль").fill("a-long-password");
      await field("Повторите ваш пароль").fill("a-long-password");
      await page.getByRole("checkbox", { name: /пользовательское соглашение/ }).check();
      await page.getByRole("checkbox", { name: /политикой конфиденциальности/ }).check();
      await submit();
      await alert(error ?? "Пользователь с таким логином уже есть");
      await t.test("registration", async () => {
        await checkScreen(page, `${content.name}-sign-in-registration`);
        const lefts = await page.evaluate(() => ["form.registration", ".auth-switch"].map((s) => document.querySelector(s).getBoundingClientRect().left));
        assert.deepEqual(lefts, [51, 51], "the switch button is aligned with the form");
      });
      await assertNoPolicyViolations(page);
      await page.context().close();
    });

    test("the launcher, its settings, the account page and the payment overlay", async (t) => {
      const config = { minimumLauncherVersion: "0.6.0" };
      let prepare = heldCommand();
      const page = await openLauncher({
        policy: true,
        api: launcherAnswers(content, config),
        commands: { prepare_profile: (args) => prepare.handler(args) },
      });
      await page.locator(".server-online strong", { hasText: "онлайн" }).waitFor();
      await t.test("idle", () => checkLauncher(page, `${content.name}-launcher-idle`, "ИГРАТЬ"));

      await page.locator(".launch-actions .play").click();
      await prepare.called;
      await page.emitEvent("launcher-progress", {
        stage: "downloading",
        currentFile: content.currentFile,
        completedBytes: 3 * 1024 * 1024,
        totalBytes: 8 * 1024 * 1024,
        completedFiles: content === long ? 123456 : 4,
        totalFiles: content === long ? 999999 : 9,
        bytesPerSecond: 1536 * 1024,
      });
      await page.locator(".progress-files").waitFor();
      await t.test("downloading", () => checkLauncher(page, `${content.name}-launcher-downloading`, "ОБНОВЛЕНИЕ…"));

      prepare.resolve({ profileDir: "/profiles/fabric-main", javaPath: "/runtimes/java/bin/java" });
      await page.locator(".launch-actions .play", { hasText: "ИГРА ЗАПУЩЕНА" }).waitFor();
      await t.test("running", () => checkLauncher(page, `${content.name}-launcher-running`, "ИГРА ЗАПУЩЕНА"));

      await page.emitEvent("minecraft-exited", { exitCode: 0 });
      await page.locator(".launch-actions .play", { hasText: "ИГРАТЬ" }).waitFor();
      prepare = heldCommand();
      await page.locator(".launch-actions .play").click();
      await prepare.called;
      prepare.reject(content.error);
      await page.locator(".launch-error").waitFor();
      await t.test("error", async () => {
        await checkLauncher(page, `${content.name}-launcher-error`, "ИГРАТЬ");
        // The line may end in an ellipsis; the whole text is still there to read and copy.
        assert.equal(await page.locator(".launch-error").getAttribute("title"), content.error);
        assert.equal(await page.locator(".launch-error").textContent(), content.error);
      });

      await page.locator(".launch-actions .secondary-action").click();
      await page.locator(".settings-tabs button span", { hasText: String(content.addons.length) }).waitFor();
      await t.test("settings, general", () => checkScreen(page, `${content.name}-settings-general`, { layer: ".modal" }));
      // Each tab opens at its top, however far the other one was scrolled.
      const body = page.locator(".settings-body");
      const scrollToEnd = () =>
        body.evaluate((element) => {
          element.scrollTop = element.scrollHeight;
          return element.scrollTop > 0;
        });
      assert.ok(await scrollToEnd(), "the general tab scrolls");
      await page.getByRole("button", { name: /Дополнения/ }).click();
      await page.locator(".addon-card").first().waitFor();
      await t.test("settings, add-ons", async () => {
        await checkScreen(page, `${content.name}-settings-addons`, { layer: ".modal" });
        const heading = page.locator(".addon-heading").first();
        const [addon] = content.addons;
        assert.equal(await heading.textContent(), `${addon.displayName} v${addon.version}`);
        // The version goes on where the name ends, in the heading's own flow.
        const flow = await heading.evaluate((element) => {
          const lines = (node) => {
            const range = document.createRange();
            range.selectNodeContents(node);
            return [...range.getClientRects()].filter((r) => r.width > 0.5);
          };
          const name = lines(element.querySelector("strong")).at(-1);
          const version = lines([...element.childNodes].find((n) => n.nodeType === Node.TEXT_NODE && n.data.includes("v")))[0];
          return { sameLine: Math.abs(name.top - version.top) < name.height / 2, after: version.left >= name.right - 1 };
        });
        assert.deepEqual(flow, { sameLine: true, after: true });
        assert.equal(await body.evaluate((element) => element.scrollTop), 0);
        assert.equal(await inViewOf(page.locator(".addons-intro"), ".settings-body"), true, "the intro is in view");
      });
      await scrollToEnd();
      await page.getByRole("button", { name: /Основные/ }).click();
      await page.getByText("Оперативная память").waitFor();
      await t.test("settings, general again", async () => {
        await checkScreen(page, `${content.name}-settings-general-again`, { layer: ".modal" });
        assert.equal(await body.evaluate((element) => element.scrollTop), 0);
        assert.equal(await inViewOf(page.locator(".setting-row").first(), ".settings-body"), true, "the memory row is in view");
      });
      await page.getByRole("button", { name: "Отмена" }).click();
      await page.locator(".modal").waitFor({ state: "detached" });

      await page.getByRole("button", { name: "Меню аккаунта" }).click();
      await page.locator(".design-user-menu").getByRole("button", { name: "Личный кабинет" }).click();
      await page.waitForSelector(".account-page fieldset.account-fields:not([disabled])");
      await t.test("account page, top", async () => {
        await checkScreen(page, `${content.name}-account-top`);
        assert.equal(await page.getByLabel("Срок подписки").inputValue(), "6", "six months while six are offered");
        // The name fits inside the card's border, or its own box does and ends it in an ellipsis.
        const name = await page.locator(".character-name").evaluate((element) => {
          const card = element.closest(".character-card");
          const inner = card.getBoundingClientRect().left + card.clientLeft + card.clientWidth;
          const range = document.createRange();
          range.selectNodeContents(element);
          const style = getComputedStyle(element);
          const ended = style.textOverflow === "ellipsis" && style.overflowX === "hidden" && element.getBoundingClientRect().right <= inner;
          return { fits: range.getBoundingClientRect().right <= inner || ended, tooltip: element.title };
        });
        assert.deepEqual(name, { fits: true, tooltip: content.user.username });
      });

      const email = page.locator(".email-card");
      await email.getByPlaceholder("Текущий пароль").fill("not-the-password");
      await email.getByPlaceholder("Новая электронная почта").fill("new@example.test");
      if (content.user.twoFactorEnabled) await email.getByLabel("Код 2FA").fill("123456");
      await email.getByRole("button", { name: "Отправить подтверждение" }).click();
      const message = page.getByRole("alert");
      await message.waitFor();
      await t.test("account page, forms", async () => {
        await checkScreen(page, `${content.name}-account-forms`);
        const seen = await message.evaluate((alert) => {
          const box = alert.getBoundingClientRect();
          const view = alert.closest(".account-page").getBoundingClientRect();
          return box.top >= view.top && box.bottom <= view.bottom;
        });
        assert.equal(seen, true, "the e-mail form's message is in view");
      });

      await page.locator(".account-page").evaluate((account) => (account.scrollTop = account.scrollHeight));
      await t.test("account page, history", async () => {
        await checkScreen(page, `${content.name}-account-history`);
        // Every amount can be read: inside the card, the page not scrolling sideways; the status
        // and the amount each on one line, the description taking what room is left.
        const rows = await page.locator(".history tbody tr").evaluateAll((trs) =>
          trs.map((tr) => {
            const card = tr.closest(".history").getBoundingClientRect();
            const amount = tr.lastElementChild.getBoundingClientRect();
            // The lines of the cell's texts (not of the pill drawn around one).
            const lines = (cell) => {
              const tops = new Set();
              const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
              for (let node = walker.nextNode(); node; node = walker.nextNode()) {
                const range = document.createRange();
                range.selectNodeContents(node);
                for (const r of range.getClientRects()) if (r.width > 0.5) tops.add(Math.round(r.top));
              }
              return tops.size;
            };
            return { inCard: amount.left >= card.left && amount.right <= card.right, status: lines(tr.cells[2]), amount: lines(tr.cells[3]) };
          }),
        );
        assert.deepEqual(rows, content.transactions.map(() => ({ inCard: true, status: 1, amount: 1 })));
        assert.equal(await page.locator(".account-page").evaluate((account) => account.scrollWidth <= account.clientWidth), true);
      });

      await page.getByRole("button", { name: "Пополнить баланс" }).click();
      await page.locator(".payment-overlay").waitFor();
      await page.locator(".payment-gateways button").last().click();
      await page.locator(".payment-panel button[type=submit]").click();
      await page.locator(".payment-panel [role=alert]").waitFor();
      await t.test("payment overlay", () => checkScreen(page, `${content.name}-payment`, { layer: ".payment-overlay" }));

      // A launcher older than the minimum waits for its update.
      config.minimumLauncherVersion = "9.9.9";
      await page.reload();
      await page.locator(".launch-actions .play", { hasText: "ОБНОВЛЯЕМ ЛАУНЧЕР" }).waitFor();
      await t.test("updating", () => checkLauncher(page, `${content.name}-launcher-updating`, "ОБНОВЛЯЕМ ЛАУНЧЕР"));
      await assertNoPolicyViolations(page);
      await page.context().close();
    });

    test("the game-log window, empty and live", async (t) => {
      const page = await openPage({ policy: true, label: "game-logs", commands: { recent_game_logs: () => [] } });
      await page.locator(".log-empty").waitFor();
      await t.test("empty", async () => {
        await checkScreen(page, `${content.name}-game-log-empty`);
        const look = await page.locator(".log-empty").evaluate((empty) => {
          const viewport = empty.parentElement.getBoundingClientRect();
          const title = empty.querySelector("strong").getBoundingClientRect();
          return {
            centred: Math.abs(title.left + title.width / 2 - (viewport.left + viewport.width / 2)) < 2,
            middle: Math.abs(title.top + title.height / 2 - (viewport.top + viewport.height / 2)) < 40,
            text: getComputedStyle(empty).color,
            icon: getComputedStyle(empty.querySelector("svg")).color,
          };
        });
        assert.deepEqual(look, { centred: true, middle: true, text: "rgb(117, 109, 122)", icon: "rgb(180, 90, 224)" });
      });
      for (const line of content.logLines) await page.emitEvent("minecraft-log", line);
      for (let i = 1; i <= 40; i++) await page.emitEvent("minecraft-log", { stream: "stdout", line: `[12:01:00] [Server thread/INFO]: tick ${i}` });
      await page.getByText("tick 40", { exact: false }).waitFor();
      await t.test("live", () => checkScreen(page, `${content.name}-game-log-live`));
      await assertNoPolicyViolations(page);
      await page.context().close();
    });
  });
}

/** Twelve servers, more than the row shows at once (three cards). */
const manyProfiles = Array.from({ length: 12 }, (_, i) => ({
  id: i === 0 ? "fabric-main" : `server-${i + 1}`,
  displayName: `Сервер номер ${i + 1}`,
  priority: 100 - i,
  minecraftVersion: "1.21.1",
  description: `Описание сервера ${i + 1}`,
}));

describe("with the profile list at its edges", () => {
  /** The launcher with everyday content but these answers to the profiles request. */
  async function launcherWith(profilesAnswer) {
    const page = await openLauncher({
      policy: true,
      api: { ...launcherAnswers(everyday, { minimumLauncherVersion: "0.6.0" }), "GET /api/v1/profiles": profilesAnswer },
    });
    return page;
  }

  test("more than three servers: the wheel and the keyboard bring the others into view", async (t) => {
    const page = await launcherWith({ profiles: manyProfiles });
    await page.locator(".server-design-card").nth(11).waitFor();
    await page.locator(".server-online strong", { hasText: "онлайн" }).waitFor();
    await t.test("idle", () => checkLauncher(page, "many-servers-idle", "ИГРАТЬ"));
    const fourth = page.locator(".server-design-card").nth(3);
    assert.equal(await inViewOf(fourth, ".server-cards"), false, "three cards fill the row");
    await t.test("a vertical wheel scrolls the row sideways", async () => {
      await page.locator(".server-cards").hover();
      await page.mouse.wheel(0, 400);
      await page.waitForFunction(() => document.querySelector(".server-cards").scrollLeft > 0);
      await checkScreen(page, "many-servers-wheel");
    });
    await t.test("a card that takes the focus comes into view", async () => {
      const last = page.locator(".server-design-card").nth(11);
      await last.focus();
      await page.waitForFunction(() => {
        const row = document.querySelector(".server-cards").getBoundingClientRect();
        const card = document.querySelectorAll(".server-design-card")[11].getBoundingClientRect();
        return card.left >= row.left - 1 && card.right <= row.right + 1;
      });
      await checkScreen(page, "many-servers-focus");
    });
    await assertNoPolicyViolations(page);
    await page.context().close();
  });

  test("no servers", async () => {
    const page = await launcherWith({ profiles: [] });
    await page.locator(".server-cards .development-card").waitFor();
    await checkLauncher(page, "no-servers", "ИГРАТЬ");
    assert.equal(await page.locator(".launch-actions .play").isDisabled(), true);
    await page.context().close();
  });

  test("the profiles request fails", async () => {
    const page = await launcherWith(refusal(`Сервер профилей недоступен.\n${longError}`, 502));
    await page.locator(".launch-error").waitFor();
    await checkLauncher(page, "profiles-failed", "ИГРАТЬ");
    await page.context().close();
  });
});

test("the loading screen's failure, taller than the window and with a long path", async (t) => {
  const path = `/home/player/.local/share/velk-launcher/${"profiles/fabric-main/".repeat(20)}mods`;
  const failure = `Не удалось создать папку данных ${path}: Permission denied.\n${"Проверьте права на папку и свободное место на диске. ".repeat(80)}`;
  const page = await openPage({ policy: true, commands: { bootstrap_launcher: () => Promise.reject(failure) } });
  const paragraph = page.locator(".loading-screen p");
  await paragraph.waitFor();
  await t.test("the top of it", async () => {
    await checkScreen(page, "loading-failure-top");
    const look = await page.locator(".loading-screen").evaluate((screen) => {
      const box = (selector) => screen.querySelector(selector).getBoundingClientRect();
      const p = box("p");
      return {
        taller: screen.querySelector(":scope > :not(.titlebar)").scrollHeight > window.innerHeight,
        width: p.width <= 480,
        centred: Math.abs(p.left + p.width / 2 - window.innerWidth / 2) < 2,
        logoBelowTitleBar: box(":scope > :not(.titlebar) > img").top >= box(".titlebar").bottom,
      };
    });
    assert.deepEqual(look, { taller: true, width: true, centred: true, logoBelowTitleBar: true });
  });
  await t.test("the wheel brings its end into view", async () => {
    await paragraph.hover();
    await page.mouse.wheel(0, 20000);
    // The paragraph's last line below the title bar and above the window's bottom edge.
    await page.waitForFunction(() => {
      const range = document.createRange();
      range.selectNodeContents(document.querySelector(".loading-screen p"));
      const last = [...range.getClientRects()].at(-1);
      return last.bottom <= window.innerHeight && last.top >= document.querySelector(".titlebar").getBoundingClientRect().bottom;
    });
    await checkScreen(page, "loading-failure-end");
  });
  await assertNoPolicyViolations(page);
  await page.context().close();
});
