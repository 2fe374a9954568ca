// The sign-in screen in Chromium: layout at the window's size, the steps with two-factor sign-in,
// the browser's own validation of registration, and external links. The page is served under the
// shell's content security policy; the API server is answered by request routing.
import assert from "node:assert/strict";
import { after, test } from "node:test";
import { credentialStore, startDemoServer, totpCode } from "./demoServer.mjs";
import { SHELL_POLICY, artifactPath, closeAll, openPage } from "./harness.mjs";

// With the demo server, the page is built against its origin (the routed tests answer that origin too).
const demo = await startDemoServer();
if (demo) process.env.VELK_TEST_API_ORIGIN = demo.origin;
const API = process.env.VELK_TEST_API_ORIGIN ?? "https://api.zorvek.example";

const cors = {
  "access-control-allow-origin": "*",
  "access-control-allow-headers": "content-type, authorization, x-reauth-token",
  "access-control-allow-methods": "GET, POST",
};

const alex = { username: "alex", email: "alex@example.test", balance: 250, twoFactorEnabled: true, hdSkinEnabled: false };
const tokens = (username) => ({
  accessToken: `access-${username}`,
  refreshToken: `refresh-${username}-${"r".repeat(40)}`,
  user: { ...alex, username },
});

// What the launcher screen asks for once somebody is signed in.
const launcherAnswers = {
  "GET /api/v1/profiles": { profiles: [] },
  "GET /api/v1/launcher/config": { minimumLauncherVersion: "0.6.0" },
};

/**
 * Opens the page with nobody signed in, under the policy, with `api` answering "METHOD /path"
 * (a value, { status, json }, or a function of the parsed body). Every API request is recorded.
 */
async function openSignIn(api = {}) {
  const page = await openPage({ commands: { bootstrap_launcher: () => null, load_refresh_token: () => null } });
  const answers = { ...launcherAnswers, ...api };
  page.apiRequests = [];
  const origin = new URL(page.url()).origin;
  await page.context().route(`${origin}/**`, async (route) => {
    const response = await route.fetch();
    await route.fulfill({ response, headers: { ...response.headers(), "content-security-policy": SHELL_POLICY } });
  });
  await page.context().route(`${API}/**`, async (route) => {
    const request = route.request();
    if (request.method() === "OPTIONS") return route.fulfill({ status: 204, headers: cors });
    const key = `${request.method()} ${new URL(request.url()).pathname}`;
    const body = request.postData() ? JSON.parse(request.postData()) : null;
    page.apiRequests.push({ key, body });
    const entry = answers[key];
    const answer = typeof entry === "function" ? await entry(body) : entry;
    if (answer === undefined) return route.fulfill({ status: 404, headers: cors, json: { error: { code: "NOT_FOUND", message: "Не найдено" } } });
    return route.fulfill({ status: answer.status ?? 200, headers: cors, json: answer.json ?? answer });
  });
  await page.addInitScript(() => {
    window.__policyViolations = [];
    document.addEventListener("securitypolicyviolation", (e) => window.__policyViolations.push(e.violatedDirective));
  });
  // Start again, now with the policy and the routes in place from the first request.
  page.calls.length = 0;
  await page.reload();
  await page.waitForSelector(".design-auth");
  return page;
}

const field = (page, label) => page.getByLabel(label, { exact: true });
const submit = (page) => page.locator("button.purple-button");

async function assertNoScroll(page) {
  const size = await page.evaluate(() => {
    const root = document.scrollingElement;
    return { width: root.scrollWidth, height: root.scrollHeight, x: window.innerWidth, y: window.innerHeight };
  });
  assert.ok(size.width <= size.x && size.height <= size.y, `the page scrolls: ${JSON.stringify(size)}`);
}

async function isValid(page, label) {
  return field(page, label).evaluate((input) => input.checkValidity());
}

after(async () => {
  await closeAll();
  demo?.stop();
});

test("signs in through the login, password and code steps without scrolling at 1100 × 720", async () => {
  let verifications = 0;
  const page = await openSignIn({
    "POST /api/v1/auth/login": (body) =>
      body.identity === "alex" && body.password === "demo-password"
        ? { requiresTwoFactor: true, ticket: "ticket-1" }
        : { status: 401, json: { error: { code: "BAD_CREDENTIALS", message: "Неверный логин или пароль" } } },
    "POST /api/v1/auth/2fa/verify": (body) =>
      ++verifications === 1 || body.code !== "246810"
        ? { status: 401, json: { error: { code: "TOTP_INVALID", message: "Неверный код" } } }
        : tokens("alex"),
  });
  const inlineRan = await page.evaluate(async () => {
    // The refusal is reported in a later task: wait for it, so the clearing below takes it too.
    const reported = new Promise((resolve) => {
      document.addEventListener("securitypolicyviolation", resolve, { once: true });
      setTimeout(resolve, 5000);
    });
    const script = document.createElement("script");
    script.textContent = "window.__inlineRan = true";
    document.head.append(script);
    const ran = window.__inlineRan === true;
    await reported;
    return ran;
  });
  assert.equal(inlineRan, false, "the policy is in force: inline scripts are refused");
  await page.evaluate(() => (window.__policyViolations.length = 0));
  assert.equal(await page.locator("h1").textContent(), "Вход в систему");
  assert.equal(await page.locator(".auth-city h2").innerText(), "Погрузись в сеть\nнеоновых миров");
  await assertNoScroll(page);
  await page.screenshot({ path: artifactPath("auth-identity.png") });

  // By keys: the login, Enter, and the password goes where the focus now is.
  await field(page, "Ваш логин").fill("alex");
  await field(page, "Ваш логин").press("Enter");
  await field(page, "Ваш пароль").waitFor();
  assert.deepEqual(page.apiRequests, [], "the first step asks nothing");
  assert.equal(await field(page, "Ваш логин").getAttribute("readonly"), "");
  assert.equal(await field(page, "Ваш пароль").evaluate((input) => input === document.activeElement), true);
  await page.keyboard.type("wrong");
  assert.equal(await field(page, "Ваш пароль").inputValue(), "wrong");
  await submit(page).click();
  await page.getByRole("alert").filter({ hasText: "Неверный логин или пароль" }).waitFor();

  await field(page, "Ваш пароль").fill("demo-password");
  await submit(page).click();
  await page.locator("h1", { hasText: "Двухфакторная защита" }).waitFor();
  const code = field(page, "Код из приложения");
  assert.equal(await code.evaluate((input) => input === document.activeElement), true);
  await code.pressSequentially("24 68x1a0");
  assert.equal(await code.inputValue(), "246810");
  await page.screenshot({ path: artifactPath("auth-code.png") });
  await submit(page).click();
  await page.getByRole("alert").filter({ hasText: "Неверный код" }).waitFor();
  await submit(page).click();

  await page.waitForSelector(".launcher");
  assert.deepEqual(page.callsOf("store_refresh_token"), [{ token: tokens("alex").refreshToken }]);
  assert.deepEqual(
    page.apiRequests.filter((r) => r.key.includes("/auth/")).map((r) => [r.key, r.body]),
    [
      ["POST /api/v1/auth/login", { identity: "alex", password: "wrong" }],
      ["POST /api/v1/auth/login", { identity: "alex", password: "demo-password" }],
      ["POST /api/v1/auth/2fa/verify", { ticket: "ticket-1", code: "246810" }],
      ["POST /api/v1/auth/2fa/verify", { ticket: "ticket-1", code: "246810" }],
    ],
  );
  assert.deepEqual(await page.evaluate(() => window.__policyViolations), []);
  await page.close();
});

test("registration lets the browser refuse what breaks the limits", async () => {
  const page = await openSignIn({ "POST /api/v1/auth/register": tokens("new_player_16chr") });
  await page.getByRole("button", { name: "У меня нет аккаунта" }).click();
  await page.locator(".design-auth.is-registration form.registration").waitFor();
  await assertNoScroll(page);

  for (const [name, valid] of [
    ["ab", false],
    ["with-hyphen", false],
    ["игрок", false],
    ["new_player_16chr", true],
  ]) {
    await field(page, "Ваш логин").fill(name);
    assert.equal(await isValid(page, "Ваш логин"), valid, `login ${name}`);
  }
  await field(page, "Ваша почта").fill("new@example.test");
  await field(page, "Ваш пароль").fill("eleven-char");
  assert.equal(await isValid(page, "Ваш пароль"), false, "an 11-character password");
  await field(page, "Ваш пароль").fill("twelve-chars");
  await field(page, "Повторите ваш пароль").fill("twelve-chars");
  await page.getByRole("checkbox", { name: /пользовательское соглашение/ }).check();
  // The privacy box is still clear: the form cannot be sent.
  await submit(page).click();
  assert.deepEqual(page.apiRequests, []);
  await page.screenshot({ path: artifactPath("auth-registration.png") });

  await page.getByRole("checkbox", { name: /политикой конфиденциальности/ }).check();
  await field(page, "Повторите ваш пароль").fill("twelve-charz");
  await submit(page).click();
  await page.getByRole("alert").filter({ hasText: "Пароли не совпадают." }).waitFor();
  assert.deepEqual(page.apiRequests, []);

  await field(page, "Повторите ваш пароль").fill("twelve-chars");
  await submit(page).click();
  await page.waitForSelector(".launcher");
  assert.deepEqual(page.apiRequests[0], {
    key: "POST /api/v1/auth/register",
    body: { username: "new_player_16chr", email: "new@example.test", password: "twelve-chars", terms: true, privacy: true },
  });
  await page.close();
});

test("a one-character password can be sent at sign-in, and back from registration keeps the login", async () => {
  const page = await openSignIn({
    "POST /api/v1/auth/login": { status: 401, json: { error: { code: "BAD_CREDENTIALS", message: "Неверный логин или пароль" } } },
  });
  await field(page, "Ваш логин").fill("steve");
  await page.getByRole("button", { name: "У меня нет аккаунта" }).click();
  await page.getByRole("button", { name: "Вернуться ко входу" }).click();
  assert.equal(await field(page, "Ваш логин").inputValue(), "steve");
  await submit(page).click();
  await field(page, "Ваш пароль").fill("1");
  await submit(page).click();
  await page.getByRole("alert").waitFor();
  assert.deepEqual(page.apiRequests, [{ key: "POST /api/v1/auth/login", body: { identity: "steve", password: "1" } }]);
  await page.close();
});

test("https links that open a new window go to the system browser, an icon inside one too; http links do not", async () => {
  const page = await openSignIn();
  await page.getByRole("button", { name: "У меня нет аккаунта" }).click();
  await page.getByRole("link", { name: "пользовательское соглашение" }).click();
  await page.evaluate(() => {
    document.body.insertAdjacentHTML(
      "beforeend",
      '<a id="https-icon" href="https://t.me/velk" target="_blank" style="position:fixed;left:0;top:300px;z-index:999">' +
        '<svg id="icon" width="24" height="24"><rect width="24" height="24" fill="red"/></svg></a>' +
        '<a id="plain" href="http://example.test/" target="_blank" style="position:fixed;left:40px;top:300px;z-index:999">http</a>',
    );
  });
  await page.locator("#icon").click();
  const popup = page.context().waitForEvent("page");
  await page.locator("#plain").click();
  const opened = await popup;
  await opened.close();

  assert.deepEqual(page.callsOf("open_external_url"), [
    { url: "https://zorvek.example/oferta" },
    { url: "https://t.me/velk" },
  ]);
  await page.close();
});

test("the one-time code of the RFC's SHA-1 example", () => {
  // RFC 6238, appendix B: secret "12345678901234567890", time 59 → 94287082 (eight digits), so 287082.
  const secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
  assert.equal(totpCode(secret, 59), "287082");
});

const demoSkip = demo ? false : "VELK_DEMO_SERVER is not set: the demo API server is not available";

test("against the demo server: two-factor sign-in, then the session restores from the stored token", { skip: demoSkip }, async () => {
  const credentials = credentialStore();
  const page = await openPage({ commands: credentials.commands });
  await page.waitForSelector(".design-auth");
  await field(page, "Ваш логин").fill("alex");
  await submit(page).click();
  await field(page, "Ваш пароль").fill("demo-password");
  await submit(page).click();
  await field(page, "Код из приложения").fill(totpCode("VELKDEMQ2FAALEXSECRETKEY234567AB"));
  await submit(page).click();
  await page.waitForSelector(".launcher");
  assert.ok(credentials.stored()?.length >= 40, "a refresh token was stored");
  const first = credentials.stored();

  await page.reload();
  await page.waitForSelector(".launcher");
  assert.notEqual(credentials.stored(), first, "the restore rotated the refresh token");
  await page.close();
});

test("against the demo server: registration signs the new player in", { skip: demoSkip }, async () => {
  const page = await openPage({ commands: { bootstrap_launcher: () => null, load_refresh_token: () => null } });
  await page.waitForSelector(".design-auth");
  await page.getByRole("button", { name: "У меня нет аккаунта" }).click();
  const name = `p_${Date.now().toString(36)}`.slice(0, 16);
  await field(page, "Ваш логин").fill(name);
  await field(page, "Ваша почта").fill(`${name}@example.test`);
  await field(page, "Ваш пароль").fill("a-long-demo-password");
  await field(page, "Повторите ваш пароль").fill("a-long-demo-password");
  await page.getByRole("checkbox", { name: /пользовательское соглашение/ }).check();
  await page.getByRole("checkbox", { name: /политикой конфиденциальности/ }).check();
  await submit(page).click();
  await page.waitForSelector(".launcher");
  assert.equal(page.callsOf("store_refresh_token").length, 1);
  await page.close();
});

test("a long error is reached by Tab and scrolled by keys in its box", async () => {
  const message = "Сервер входа временно недоступен, повторите попытку позже. ".repeat(14).slice(0, 796);
  const page = await openSignIn({
    "POST /api/v1/auth/login": { status: 503, json: { error: { code: "UNAVAILABLE", message } } },
  });
  await field(page, "Ваш логин").fill("steve");
  await submit(page).click();
  await field(page, "Ваш пароль").fill("demo-password");
  await submit(page).click();
  const box = page.getByRole("alert");
  await box.waitFor();
  assert.equal((await box.textContent()).length, 796);
  const size = await box.evaluate((b) => ({ scrolls: b.scrollHeight > b.clientHeight, top: b.scrollTop }));
  assert.deepEqual(size, { scrolls: true, top: 0 }, "the text overflows its box");
  await page.getByRole("button", { name: "Показать или скрыть пароль" }).focus();
  await page.keyboard.press("Tab");
  assert.equal(await box.evaluate((b) => b === document.activeElement), true, "Tab did not reach the error");
  await page.keyboard.press("End");
  await page.waitForFunction(() => {
    const b = document.querySelector(".auth-feedback");
    return b.scrollTop > 0 && Math.abs(b.scrollTop + b.clientHeight - b.scrollHeight) <= 1;
  });
  await page.close();
});
