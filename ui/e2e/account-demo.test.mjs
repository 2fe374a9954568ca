// The account page and the payment overlay against the demo API server (VELK_DEMO_SERVER names its
// binary; skipped without it): a skin upload served back byte for byte, a deposit whose payment
// page opens in the system browser, and two-factor sign-in switched on with the QR code's secret
// and off again.
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { after, test } from "node:test";
import { closeAll, openPage } from "./harness.mjs";
import { decodeQrPicture, openAccountPage, waitUntil } from "./accountWorld.mjs";
import { credentialStore, startDemoServer, totpCode } from "./demoServer.mjs";

// The page is built once per run, so it is built against the demo server's origin.
const demo = await startDemoServer();
if (demo) process.env.VELK_TEST_API_ORIGIN = demo.origin;
const skip = demo ? false : "VELK_DEMO_SERVER is not set: the demo API server is not available";

after(async () => {
  await closeAll();
  demo?.stop();
});

/** Signs in as the demo's player "steve" and opens the account page (or the payment overlay). */
async function signedIn({ payment = false } = {}) {
  const page = await openPage({ commands: { ...credentialStore().commands, open_external_url: () => null } });
  await page.waitForSelector(".design-auth");
  await page.getByLabel("Ваш логин", { exact: true }).fill("steve");
  await page.locator("button.purple-button").click();
  await page.getByLabel("Ваш пароль", { exact: true }).fill("demo-password");
  await page.locator("button.purple-button").click();
  await page.waitForSelector(".launcher-header");
  await openAccountPage(page, { payment });
  return page;
}

test("against the demo server: an uploaded skin is served back as sent", { skip }, async () => {
  const skin = readFileSync(new URL("../src/theme/default-skin.png", import.meta.url));
  const page = await signedIn();
  await page.getByText("Тонкий", { exact: true }).click();
  await page.getByLabel("Выбрать PNG-Скин").setInputFiles({ name: "steve.png", mimeType: "image/png", buffer: skin });
  const reloaded = page.waitForResponse((r) => r.url() === `${demo.origin}/api/v1/account` && r.request().method() === "GET");
  await page.getByRole("button", { name: "Применить" }).click();
  const details = await (await reloaded).json();
  await page.getByRole("status").waitFor();
  assert.equal(details.user.skinModel, "slim");
  assert.match(details.user.skinUrl, /^https:\/\//);
  const served = await page.request.get(details.user.skinUrl);
  assert.equal(served.status(), 200);
  assert.ok(Buffer.from(await served.body()).equals(skin), "the served skin is the uploaded file");
  await page.waitForFunction(
    (url) => document.querySelector(".avatar .cube-face")?.style.backgroundImage.includes(url),
    details.user.skinUrl,
  );
  await page.context().close();
});

test("against the demo server: a deposit opens the server's payment page in the system browser", { skip }, async () => {
  const page = await signedIn({ payment: true });
  const submit = page.locator(".payment-panel button[type=submit]");
  assert.equal(await submit.isDisabled(), true);
  await page.getByRole("button", { name: /Демо-касса/ }).click();
  await page.getByLabel("Сколько VELK коинов хотите купить?").fill("300");
  await submit.click();
  const link = page.getByRole("link", { name: "Открыть страницу оплаты ↗" });
  await link.waitFor();
  const address = await link.getAttribute("href");
  assert.ok(address.startsWith(`${demo.origin}/demo/pay/`), address);
  await link.click();
  await waitUntil(() => page.callsOf("open_external_url").length > 0, "open_external_url");
  assert.deepEqual(page.callsOf("open_external_url"), [{ url: address }]);
  await page.context().close();
});

test("against the demo server: two-factor sign-in goes on with the QR code's secret and off again", { skip }, async () => {
  const page = await signedIn();
  const card = page.locator(".two-factor-card");
  await card.getByPlaceholder("Текущий пароль").fill("demo-password");
  const setupAnswer = page.waitForResponse((r) => r.url().endsWith("/api/v1/auth/2fa/setup"));
  await card.getByRole("button", { name: "Подключить 2FA" }).click();
  const setup = await (await setupAnswer).json();
  const qr = await decodeQrPicture(card.getByAltText("QR для приложения-аутентификатора"));
  assert.equal(qr.text, setup.otpauthUri);
  const secret = new URL(qr.text).searchParams.get("secret");
  assert.equal(await card.locator(".totp-secret").textContent(), secret);

  await card.getByLabel("Код 2FA").fill(totpCode(secret));
  await card.getByRole("button", { name: "Подтвердить 2FA" }).click();
  await page.getByRole("status").filter({ hasText: "2FA включена." }).waitFor();
  assert.equal(await card.locator("h3 small").textContent(), "Включена");

  await card.getByPlaceholder("Текущий пароль").fill("demo-password");
  await card.getByLabel("Код 2FA").fill(totpCode(secret));
  await card.getByRole("button", { name: "Отключить 2FA" }).click();
  await page.getByRole("status").filter({ hasText: "2FA отключена." }).waitFor();
  assert.equal(await card.locator("h3 small").textContent(), "Отключена");
  await page.context().close();
});
