// The payment overlay in Chromium at the window's size: it covers the page below the title bar,
// hides the header and the account heading without moving anything, lets nothing be sent until a
// method is chosen or with an amount out of bounds, refuses a payment page that is not HTTPS and
// opens the one it accepts in the system browser.
import assert from "node:assert/strict";
import { after, test } from "node:test";
import { artifactPath, closeAll } from "./harness.mjs";
import { assertNoPolicyViolations, assertNoWindowScroll, detailsFor, openAccount, requestsTo, steve, waitUntil } from "./accountWorld.mjs";

after(closeAll);

const submit = (page) => page.locator(".payment-panel button[type=submit]");

async function headerState(page) {
  return page.evaluate(() =>
    [".launcher-header", ".account-page-heading"].map((selector) => {
      const element = document.querySelector(selector);
      const box = element.getBoundingClientRect();
      return { visibility: getComputedStyle(element).visibility, height: Math.round(box.height), top: Math.round(box.top) };
    }),
  );
}

test("the overlay opens from the balance button, and nothing is sent before a method is chosen", async () => {
  const page = await openAccount({
    payment: true,
    api: { "POST /api/v1/account/deposit": { paymentUrl: "https://pay.zorvek.example/p/42", url: "https://elsewhere.example" } },
  });
  await page.evaluate(() => document.fonts.ready);
  await page.screenshot({ path: artifactPath("payment-overlay.png") });
  await assertNoWindowScroll(page);
  const hidden = await headerState(page);
  assert.deepEqual(hidden.map((h) => h.visibility), ["hidden", "hidden"]);
  assert.deepEqual(hidden.map((h) => h.height), [49, 49], "the hidden parts keep their space");
  const overlayTop = await page.locator(".payment-overlay").evaluate((e) => e.getBoundingClientRect().top);
  assert.equal(overlayTop, 36, "the overlay starts below the title bar");

  assert.equal(await submit(page).isDisabled(), true);
  await page.getByLabel("Сколько VELK коинов хотите купить?").fill("1500");
  await page.getByRole("button", { name: /EasyDonate/ }).click();
  assert.equal(await page.locator(".payment-gateways button.active").textContent(), "EasyDonateРоссия");
  assert.equal(await submit(page).isDisabled(), false);
  // The title bar above the overlay stays usable.
  await page.getByRole("button", { name: "Свернуть" }).click();
  assert.equal(page.callsOf("shell:window.minimize").length, 1);
  await submit(page).focus();
  await page.keyboard.press("Enter");

  const link = page.getByRole("link", { name: "Открыть страницу оплаты ↗" });
  await link.waitFor();
  assert.equal(await link.evaluate((a) => document.activeElement === a), true, "the link did not take the focus");
  assert.deepEqual(requestsTo(page, "POST", "/api/v1/account/deposit").map((r) => r.body), [
    { coins: 1500, email: "steve@example.test", gateway: "easydonate" },
  ]);
  assert.equal(await link.getAttribute("href"), "https://pay.zorvek.example/p/42");
  await page.screenshot({ path: artifactPath("payment-link.png") });
  const pagesBefore = page.context().pages().length;
  await link.click();
  await waitUntil(() => page.callsOf("open_external_url").length > 0, "open_external_url");
  assert.deepEqual(page.callsOf("open_external_url"), [{ url: "https://pay.zorvek.example/p/42" }]);
  assert.equal(page.context().pages().length, pagesBefore, "the payment page does not open inside the launcher");

  await page.getByRole("button", { name: "Закрыть" }).last().click();
  await page.locator(".payment-overlay").waitFor({ state: "detached" });
  assert.deepEqual((await headerState(page)).map((h) => h.visibility), ["visible", "visible"]);
  await assertNoPolicyViolations(page);
  await page.context().close();
});

test("a payment page in plain HTTP is refused and the form is offered again", async () => {
  const page = await openAccount({
    payment: true,
    api: { "POST /api/v1/account/deposit": { paymentUrl: "http://pay.zorvek.example/p/1", message: "ok" } },
  });
  await page.getByRole("button", { name: /PayPalych/ }).click();
  await submit(page).click();
  await page.getByRole("alert").filter({ hasText: "Не удалось получить ссылку на оплату." }).waitFor();
  assert.equal(await page.getByRole("link", { name: "Открыть страницу оплаты ↗" }).count(), 0);
  assert.equal(await submit(page).textContent(), "Перейти к оплате");
  assert.deepEqual(requestsTo(page, "POST", "/api/v1/account/deposit").map((r) => r.body.gateway), ["paypalych"]);
  await page.screenshot({ path: artifactPath("payment-refused.png") });
  await assertNoWindowScroll(page);
  await page.context().close();
});

test("amounts outside 100 to 100,000 or with a fraction cannot be sent", async () => {
  const page = await openAccount({ payment: true, api: { "POST /api/v1/account/deposit": { url: "https://pay.zorvek.example/ok" } } });
  await page.getByRole("button", { name: /EasyDonate/ }).click();
  const amount = page.getByLabel("Сколько VELK коинов хотите купить?");
  for (const value of ["99", "100001", "150.5"]) {
    await amount.fill(value);
    await submit(page).click();
    assert.equal(await amount.evaluate((input) => input.validity.valid), false, `${value} passed`);
  }
  await amount.fill("100000");
  await submit(page).click();
  await page.getByRole("link", { name: "Открыть страницу оплаты ↗" }).waitFor();
  assert.deepEqual(requestsTo(page, "POST", "/api/v1/account/deposit").map((r) => r.body.coins), [100000]);
  await page.context().close();
});

test("by keys alone the overlay holds the focus and Escape closes it; its close button stays in reach when scrolled", async () => {
  // Enough methods for the panel to scroll.
  const gateways = Array.from({ length: 12 }, (_, i) => ({ id: `gateway-${i}`, label: `Способ ${i}` }));
  const page = await openAccount({ payment: true, details: detailsFor(steve, { gateways }) });
  const inPanel = () =>
    page.evaluate(() => document.querySelector(".payment-panel").contains(document.activeElement));
  assert.equal(await inPanel(), true, "the overlay takes the focus");
  // Shift+Tab first, from the panel itself, takes its last control (the last method: nothing
  // can be sent before one is chosen).
  await page.keyboard.press("Shift+Tab");
  assert.equal(await page.evaluate(() => document.activeElement?.textContent), "Способ 11СБП, Visa, Crypto, CS Skins");
  const outside = [];
  for (let i = 0; i < 30; i++) {
    await page.keyboard.press(i < 20 ? "Tab" : "Shift+Tab");
    if (!(await inPanel())) outside.push(await page.evaluate(() => document.activeElement?.outerHTML.slice(0, 80)));
  }
  assert.deepEqual(outside, [], "Tab left the overlay");
  assert.equal(await page.locator(".account-fields").evaluate((e) => !!e.closest("[inert]")), true);

  const panel = page.locator(".payment-panel");
  const scrolled = await panel.evaluate((p) => {
    p.scrollTop = p.scrollHeight;
    return { top: p.scrollTop, room: p.scrollHeight - p.clientHeight };
  });
  assert.ok(scrolled.room > 100 && scrolled.top > 100, `the panel does not scroll: ${JSON.stringify(scrolled)}`);
  const reach = await page.evaluate(() => {
    const button = document.querySelector(".payment-close");
    const box = button.getBoundingClientRect();
    const panelBox = document.querySelector(".payment-panel").getBoundingClientRect();
    const hit = document.elementFromPoint(box.x + box.width / 2, box.y + box.height / 2);
    return { hit: hit === button, inside: box.top >= panelBox.top && box.bottom <= panelBox.bottom, fromTop: box.top - panelBox.top };
  });
  assert.deepEqual(reach, { hit: true, inside: true, fromTop: 12 }, "the close button scrolled away");
  await page.screenshot({ path: artifactPath("payment-scrolled.png") });

  await page.keyboard.press("Escape");
  await page.locator(".payment-overlay").waitFor({ state: "detached" });
  assert.equal(await page.evaluate(() => document.querySelectorAll("[inert]").length), 0);
  await page.context().close();
});
