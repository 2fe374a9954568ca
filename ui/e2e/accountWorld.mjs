// A signed-in player on the account page, for the account and payment browser tests. Builds on the
// launcher's world (API by request routing, shell by the harness's fake bridge) and serves the
// page under the shell's content security policy, so a font, picture or style that the policy
// would refuse shows up as a violation.
import assert from "node:assert/strict";
import jsQR from "jsqr";
import { SHELL_POLICY } from "./harness.mjs";
import { API, openLauncher } from "./launcherWorld.mjs";

export { API };

/** From the launcher screen: opens the account page (or the payment overlay) and waits for its data. */
export async function openAccountPage(page, { payment = false } = {}) {
  if (payment) {
    await page.getByRole("button", { name: "Пополнить баланс" }).click();
    await page.waitForSelector(".payment-overlay");
  } else {
    await page.getByRole("button", { name: "Меню аккаунта" }).click();
    await page.locator(".design-user-menu").getByRole("button", { name: "Личный кабинет" }).click();
  }
  await page.waitForSelector(".account-page fieldset.account-fields:not([disabled])");
}


export const steve = {
  username: "Steve",
  email: "steve@example.test",
  balance: 250,
  twoFactorEnabled: false,
  hdSkinEnabled: true,
  hdSubscriptionExpiresAt: "2027-03-05T10:00:00Z",
};

export function detailsFor(user, changes = {}) {
  return {
    user,
    capeEligible: true,
    hdPlans: [{ months: 1 }, { months: 6 }, { months: 12 }],
    transactions: [
      { description: "Пополнение баланса", type: "deposit", created_at: "2026-12-01 12:30", amount: 500 },
      { description: "", type: "hd-subscription", created_at: "2026-12-02 08:00", amount: -250 },
    ],
    supportTelegram: "https://t.me/zorvek_support",
    gateways: [
      { id: "easydonate", label: "EasyDonate" },
      { gateway: "paypalych", name: "PayPalych" },
    ],
    ...changes,
  };
}

/**
 * Opens the launcher signed in as `user` with the account details `details`, under the policy,
 * and shows the account page (or, with `payment`, presses the balance button). `api` adds or
 * replaces answers by "METHOD /path".
 */
export async function openAccount({ user = steve, details = detailsFor(user), api = {}, payment = false } = {}) {
  const page = await openLauncher({
    api: {
      "POST /api/v1/auth/refresh": { accessToken: "access", refreshToken: `refresh-${"r".repeat(40)}`, user },
      "GET /api/v1/account": () => details,
      ...api,
    },
    commands: { store_refresh_token: () => null, open_external_url: () => null },
  });
  const origin = new URL(page.url()).origin;
  await page.context().route(`${origin}/**`, async (route) => {
    const response = await route.fetch();
    await route.fulfill({ response, headers: { ...response.headers(), "content-security-policy": SHELL_POLICY } });
  });
  await page.addInitScript(() => {
    window.__policyViolations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.__policyViolations.push(`${e.violatedDirective} ${e.blockedURI}`));
  });
  await page.reload();
  await page.waitForSelector(".launcher");
  await openAccountPage(page, { payment });
  page.sent = [];
  page.on("request", (request) => {
    if (!request.url().startsWith(`${API}/`) || request.method() === "OPTIONS") return;
    const body = request.postData();
    page.sent.push({
      method: request.method(),
      path: new URL(request.url()).pathname,
      headers: request.headers(),
      body: body ? JSON.parse(body) : null,
    });
  });
  return page;
}

/** The API requests sent since the account page opened, with their headers; optionally one "METHOD /path". */
export function requestsTo(page, method, path) {
  return page.sent.filter((r) => (method === undefined || r.method === method) && (path === undefined || r.path === path));
}

/** The window itself never scrolls: everything that scrolls does so inside its own box. */
export async function assertNoWindowScroll(page) {
  const size = await page.evaluate(() => {
    const root = document.scrollingElement;
    return {
      scrollWidth: root.scrollWidth,
      scrollHeight: root.scrollHeight,
      clientWidth: root.clientWidth,
      clientHeight: root.clientHeight,
      bodyHeight: document.body.scrollHeight,
      scrollY: window.scrollY,
    };
  });
  assert.ok(
    size.scrollHeight <= size.clientHeight && size.scrollWidth <= size.clientWidth && size.bodyHeight <= size.clientHeight,
    `the window scrolls: ${JSON.stringify(size)}`,
  );
  assert.equal(size.scrollY, 0);
}

/** No font, picture, style or script of the page was refused by the policy. */
export async function assertNoPolicyViolations(page) {
  assert.deepEqual(await page.evaluate(() => window.__policyViolations), []);
}

/** Waits, within a generous bound, until `condition` holds on the Node side (calls, served files). */
export async function waitUntil(condition, what, timeoutMs = 10_000) {
  const deadline = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 25));
  }
}

/** Reads a QR code picture of the page: draws it on a canvas and decodes the pixels. */
export async function decodeQrPicture(locator) {
  const pixels = await locator.evaluate(async (img) => {
    await img.decode();
    const canvas = document.createElement("canvas");
    canvas.width = img.naturalWidth;
    canvas.height = img.naturalHeight;
    const context = canvas.getContext("2d");
    context.drawImage(img, 0, 0);
    const { data } = context.getImageData(0, 0, canvas.width, canvas.height);
    return { width: canvas.width, height: canvas.height, data: Array.from(data), src: img.src.slice(0, 22) };
  });
  const decoded = jsQR(Uint8ClampedArray.from(pixels.data), pixels.width, pixels.height);
  return { ...pixels, text: decoded?.data };
}
