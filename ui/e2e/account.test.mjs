// The account page in Chromium at the window's size: its layout and fonts under the policy, the
// two-factor set-up with a QR code that decodes to the served link, disabling it with the code sent
// twice, and a skin upload that comes back as the player's skin.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, test } from "node:test";
import { artifactPath, closeAll } from "./harness.mjs";
import {
  API,
  assertNoPolicyViolations,
  assertNoWindowScroll,
  decodeQrPicture,
  detailsFor,
  openAccount,
  requestsTo,
  steve,
  waitUntil,
} from "./accountWorld.mjs";

after(closeAll);

const otpauthUri = "otpauth://totp/Zorvek%20Revuvo:Steve?secret=JBSWY3DPEHPK3PXP&issuer=Zorvek%20Revuvo&digits=6";

test("the account page fits the window, scrolls inside itself and draws in its own fonts", async () => {
  const page = await openAccount();
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: artifactPath("account-page.png") });
  await assertNoWindowScroll(page);
  const boxes = await page.evaluate(() => {
    const account = document.querySelector(".account-page");
    const cards = [...document.querySelectorAll(".appearance-grid > .design-card")].map((card) => {
      const r = card.getBoundingClientRect();
      return [Math.round(r.width), Math.round(r.height)];
    });
    const top = document.elementFromPoint(550, 18);
    return {
      scrolls: account.scrollHeight > account.clientHeight && getComputedStyle(account).overflowY === "auto",
      // 119 px from the window's top, give or take the launcher's 1 px frame.
      belowHeader: Math.abs(account.getBoundingClientRect().top - 119) <= 1,
      cards,
      titleBarOnTop: Boolean(top?.closest(".titlebar")),
      // The faces the page draws in, loaded from its own origin (a missing face would fall back silently).
      fonts: [
        ["Benzin", "700"],
        ["Elliot", "400"],
        ["Elliot", "900"],
      ].map(([family, weight]) =>
        [...document.fonts].some(
          (face) => face.family.replace(/"/g, "") === family && face.weight === weight && face.status === "loaded",
        ),
      ),
    };
  });
  assert.deepEqual(boxes, {
    scrolls: true,
    belowHeader: true,
    cards: [
      [325, 459],
      [325, 459],
      [325, 459],
    ],
    titleBarOnTop: true,
    fonts: [true, true, true],
  });
  await page.locator(".account-page").evaluate((account) => (account.scrollTop = account.scrollHeight));
  await page.screenshot({ path: artifactPath("account-page-history.png") });
  await assertNoWindowScroll(page);
  assert.equal(await page.locator(".history tbody tr").count(), 2);
  await assertNoPolicyViolations(page);
  await page.context().close();
});

test("two-factor set-up shows a QR code of the served link and then switches it on", async () => {
  const page = await openAccount({
    api: {
      "POST /api/v1/auth/reauth": { reauthToken: "reauth-77" },
      "POST /api/v1/auth/2fa/setup": { otpauthUri, secret: "JBSWY3DPEHPK3PXP", setupToken: "setup-5" },
      "POST /api/v1/auth/2fa/enable": { user: { ...steve, twoFactorEnabled: true } },
    },
  });
  const card = page.locator(".two-factor-card");
  await card.getByPlaceholder("Текущий пароль").fill("demo-password");
  await card.getByRole("button", { name: "Подключить 2FA" }).click();
  const qr = card.getByAltText("QR для приложения-аутентификатора");
  await qr.waitFor();
  await card.scrollIntoViewIfNeeded();
  await page.screenshot({ path: artifactPath("account-two-factor-setup.png") });
  await assertNoWindowScroll(page);

  assert.deepEqual(requestsTo(page, "POST", "/api/v1/auth/reauth").map((r) => r.body), [{ password: "demo-password" }]);
  const pixels = await decodeQrPicture(qr);
  assert.equal(pixels.src, "data:image/png;base64,");
  assert.equal(pixels.text, otpauthUri);
  // Four pixels a module and four modules of quiet zone: the size is 4 × (modules + 8).
  assert.equal(pixels.width % 4, 0);
  assert.ok((pixels.width / 4 - 8 - 17) % 4 === 0, `not a QR size: ${pixels.width}`);
  assert.equal(await card.locator(".totp-secret").textContent(), "JBSWY3DPEHPK3PXP");

  await card.getByLabel("Код 2FA").fill("123456");
  await card.getByRole("button", { name: "Подтвердить 2FA" }).click();
  await page.getByRole("status").filter({ hasText: "2FA включена." }).waitFor();
  const [enable] = requestsTo(page, "POST", "/api/v1/auth/2fa/enable");
  assert.deepEqual(enable.body, { setupToken: "setup-5", code: "123456" });
  assert.equal(enable.headers["x-reauth-token"], "reauth-77");
  assert.equal(requestsTo(page, "POST", "/api/v1/auth/reauth").length, 1, "the set-up's re-authentication is reused");
  await card.getByRole("button", { name: "Отключить 2FA" }).waitFor();
  await page.context().close();
});

test("switching two-factor off sends the one code to both requests", async () => {
  const user = { ...steve, twoFactorEnabled: true };
  const page = await openAccount({
    user,
    api: {
      "POST /api/v1/auth/reauth": { reauthToken: "reauth-9" },
      "POST /api/v1/auth/2fa/disable": { user: { ...user, twoFactorEnabled: false } },
    },
  });
  const card = page.locator(".two-factor-card");
  await card.getByPlaceholder("Текущий пароль").fill("demo-password");
  await card.getByLabel("Код 2FA").pressSequentially("65 43-21");
  assert.equal(await card.getByLabel("Код 2FA").inputValue(), "654321");
  await card.getByRole("button", { name: "Отключить 2FA" }).click();
  await page.getByRole("status").filter({ hasText: "2FA отключена." }).waitFor();
  assert.deepEqual(requestsTo(page, "POST", "/api/v1/auth/reauth").map((r) => r.body), [
    { password: "demo-password", totp: "654321" },
  ]);
  const [disable] = requestsTo(page, "POST", "/api/v1/auth/2fa/disable");
  assert.deepEqual(disable.body, { code: "654321" });
  assert.equal(disable.headers["x-reauth-token"], "reauth-9");
  await card.getByRole("button", { name: "Подключить 2FA" }).waitFor();
  await page.context().close();
});

test("an uploaded skin reaches the server as sent and comes back as the player's skin", async () => {
  const skin = readFileSync(new URL("../src/theme/default-skin.png", import.meta.url));
  const skinUrl = "https://textures.zorvek.example/skins/Steve.png";
  let uploaded = null;
  const page = await openAccount({
    api: {
      "POST /api/v1/account/skin": (request) => {
        uploaded = request.postDataJSON();
        return { message: "Скин обновлён", user: { ...steve, skinUrl, skinModel: "slim" } };
      },
      "POST /api/v1/account/hd-character": { message: "Настройки HD сохранены" },
      "GET /api/v1/account": () => detailsFor(uploaded ? { ...steve, skinUrl, skinModel: "slim" } : steve),
    },
  });
  const served = [];
  await page.context().route(`${new URL(skinUrl).origin}/**`, (route) => {
    served.push(route.request().url());
    return route.fulfill({
      status: 200,
      headers: { "content-type": "image/png", "access-control-allow-origin": "*" },
      body: uploaded ? Buffer.from(uploaded.data, "base64") : Buffer.alloc(0),
    });
  });
  await page.getByText("Тонкий", { exact: true }).click();
  await page.getByLabel("Выбрать PNG-Скин").setInputFiles({ name: "Steve.PNG", mimeType: "image/png", buffer: skin });
  await page.locator(".appearance .upload-button", { hasText: "Steve.PNG" }).waitFor();
  await page.getByRole("button", { name: "Применить" }).click();
  await page.getByRole("status").filter({ hasText: "Настройки HD сохранены" }).waitFor();

  assert.deepEqual(
    requestsTo(page, "POST").map((r) => r.path),
    ["/api/v1/account/skin", "/api/v1/account/hd-character"],
  );
  assert.equal(uploaded.model, "slim");
  assert.ok(Buffer.from(uploaded.data, "base64").equals(skin), "the server got the file's bytes");
  await page.waitForFunction(() => document.querySelector(".avatar .cube-face")?.style.backgroundImage.includes("textures.zorvek.example"));
  // The details are read again after the notice, through the network's own round trips.
  await waitUntil(() => requestsTo(page, "GET", "/api/v1/account").length > 0, "the details to be read again");
  assert.equal(requestsTo(page, "GET", "/api/v1/account").length, 1, "the details are read again once");
  await page.locator(".appearance .upload-button", { hasText: "Выбрать PNG-Скин" }).waitFor();
  await waitUntil(() => served.includes(skinUrl), "the page to ask for the new skin");
  await assertNoPolicyViolations(page);
  await page.context().close();
});

test("after an account operation the launcher's data is read again once, not once per answer that carries the player", async () => {
  const player = { ...steve, hdSkinEnabled: false };
  const slim = { ...player, skinModel: "slim" };
  let changed = false;
  const page = await openAccount({
    user: player,
    api: {
      "POST /api/v1/account/model": () => {
        changed = true;
        return { message: "Модель сохранена", user: slim };
      },
      // The details read again after the operation carry the same player, and one more payment.
      "GET /api/v1/account": () =>
        changed
          ? detailsFor(slim, { transactions: [{ description: "Проверка", type: "deposit", created_at: "2026-12-03 09:00", amount: 1 }] })
          : detailsFor(player),
    },
  });
  await page.getByText("Тонкий", { exact: true }).click();
  await page.getByRole("button", { name: "Применить" }).click();
  await page.getByRole("status").filter({ hasText: "Модель сохранена" }).waitFor();
  await page.getByText("Проверка").waitFor();
  // A request of the page's own, sent after the frame that showed the details: every request the
  // answers above caused was sent before it.
  await page.evaluate(
    (api) => new Promise((resolve) => requestAnimationFrame(() => setTimeout(() => fetch(`${api}/marker`).catch(() => undefined).then(resolve)))),
    API,
  );
  await waitUntil(() => requestsTo(page, "GET", "/marker").length === 1, "the marker request");
  const reads = requestsTo(page, "GET")
    .map((r) => r.path)
    .filter((path) => path !== "/api/v1/account" && path !== "/marker");
  assert.deepEqual(reads.sort(), [
    "/api/v1/launcher/config",
    "/api/v1/profiles",
    "/api/v1/profiles/fabric-main/manifest",
    "/api/v1/profiles/fabric-main/status",
  ]);
  await page.context().close();
});

test("a rotation that fails in the middle of a request keeps the account page with the request's error", async () => {
  let refused = false;
  const page = await openAccount({
    api: {
      "POST /api/v1/auth/refresh": () =>
        refused
          ? { status: 401, json: { error: { code: "REFRESH_TOKEN_INVALID", message: "Сессия завершена" } } }
          : { accessToken: "access", refreshToken: `refresh-${"r".repeat(40)}`, user: steve },
      "POST /api/v1/account/model": { status: 401, json: { error: { code: "ACCESS_TOKEN_INVALID", message: "Токен доступа истёк" } } },
    },
  });
  refused = true;
  await page.getByRole("button", { name: "Применить" }).click();
  await page.getByRole("alert").filter({ hasText: "Токен доступа истёк" }).waitFor();
  assert.deepEqual(
    requestsTo(page, "POST").map((r) => r.path),
    ["/api/v1/account/model", "/api/v1/auth/refresh"],
  );
  assert.equal(page.callsOf("clear_refresh_token").length, 1);
  assert.equal(await page.locator(".design-auth").count(), 0);
  assert.equal(await page.locator(".account-page").count(), 1);
  assert.match(await page.locator(".profile-account-button").innerText(), /Steve/);
  await page.context().close();
});
