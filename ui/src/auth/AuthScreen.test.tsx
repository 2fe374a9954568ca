// @vitest-environment jsdom
import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { apiClient, MISSING_TOKENS_TEXT } from "../lib/apiClient";
import { deferred, FakeApi, tokenAnswer, type FakeAnswer } from "../testing/fakeApi";
import { installFakeShell } from "../testing/fakeShell";
import { AuthScreen, PASSWORD_MISMATCH_TEXT } from "./AuthScreen";

// Typing through user events is slow on a busy machine; the bound is only against a hang.
vi.setConfig({ testTimeout: 30_000 });

let api: FakeApi;

function show() {
  const onSignIn = vi.fn();
  const view = render(<AuthScreen onSignIn={onSignIn} titleBar={<div className="titlebar" />} />);
  return { onSignIn, view, user: userEvent.setup({ delay: null }) };
}

const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement;
const heading = () => screen.getByRole("heading", { level: 1 }).textContent;
const submit = () => screen.getByRole("button", { name: /Продолжить|Проверяем…/ });
const switchButton = () => screen.getByRole("button", { name: /У меня нет аккаунта|Вернуться ко входу/ });
const alertText = () => screen.queryByRole("alert")?.textContent ?? null;
// Answers arrive after the click has returned; these wait for what they bring.
const alertArrives = async () => (await screen.findByRole("alert")).textContent;
const headingArrives = async (name: string) => (await screen.findByRole("heading", { level: 1, name })).textContent;

beforeEach(() => {
  installFakeShell(undefined);
  api = new FakeApi(apiClient.baseUrl);
  vi.stubGlobal("fetch", api.fetch);
  apiClient.accessToken = "";
  apiClient.user = null;
});

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("sign-in", () => {
  it("asks for the login first without a request, then signs in with the password", async () => {
    api.on("POST", "/api/v1/auth/login", tokenAnswer(1, "steve"));
    const { onSignIn, view, user } = show();
    expect(heading()).toBe("Вход в систему");
    expect(view.container.firstElementChild?.className).toBe("design-auth");
    expect(screen.queryByLabelText("Ваш пароль")).toBeNull();
    await user.type(field("Ваш логин"), "steve");
    await user.click(submit());
    expect(api.requests).toHaveLength(0);
    expect(field("Ваш логин").readOnly).toBe(true);
    expect(document.activeElement).toBe(field("Ваш пароль"));
    expect(screen.getByRole("link", { name: "Я забыл пароль" }).getAttribute("href")).toMatch(/\/forgot-password$/);
    await user.type(field("Ваш пароль"), "x");
    await user.click(submit());
    expect(api.requests.map((r) => r.body)).toEqual([{ identity: "steve", password: "x" }]);
    await vi.waitFor(() => expect(onSignIn).toHaveBeenCalledWith(expect.objectContaining({ username: "steve" })), { timeout: 5000 });
    expect(apiClient.accessToken).toBe("access-1");
  });

  it("shows the server's message and stays on the password step", async () => {
    api.on("POST", "/api/v1/auth/login", { status: 401, body: { error: { code: "BAD", message: "Неверный логин или пароль" } } });
    const { onSignIn, user } = show();
    await user.type(field("Ваш логин"), "nobody");
    await user.click(submit());
    await user.type(field("Ваш пароль"), "wrong");
    await user.click(submit());
    expect(await alertArrives()).toBe("Неверный логин или пароль");
    expect(screen.getByRole("alert").className).toBe("design-error auth-feedback");
    expect(field("Ваш пароль").value).toBe("wrong");
    expect(onSignIn).not.toHaveBeenCalled();
  });

  it("puts the message box in the Tab order after the fields, so that the keys can scroll a long text", async () => {
    api.on("POST", "/api/v1/auth/login", { status: 401, body: { error: { code: "BAD", message: "Сбой. ".repeat(130) } } });
    const { user } = show();
    await user.type(field("Ваш логин"), "nobody");
    await user.click(submit());
    await user.type(field("Ваш пароль"), "wrong");
    await user.click(submit());
    await alertArrives();
    screen.getByRole("button", { name: "Показать или скрыть пароль" }).focus();
    await user.tab();
    expect(document.activeElement).toBe(screen.getByRole("alert"));
    await user.tab();
    expect(document.activeElement).toBe(submit());
  });

  it.each([
    ["a user without tokens", { user: { username: "u" } }],
    ["an empty object", {}],
    ["an empty body", undefined],
  ])("refuses %s as a sign-in and says so", async (_name, body) => {
    api.on("POST", "/api/v1/auth/login", { status: 200, body });
    const { onSignIn, user } = show();
    await user.type(field("Ваш логин"), "u");
    await user.click(submit());
    await user.type(field("Ваш пароль"), "p");
    await user.click(submit());
    expect(await alertArrives()).toBe(MISSING_TOKENS_TEXT);
    expect(heading()).toBe("Вход в систему");
    expect(onSignIn).not.toHaveBeenCalled();
  });

  it("checks the tokens before the two-factor flag", async () => {
    api.on("POST", "/api/v1/auth/login", { status: 200, body: { ...(tokenAnswer(3).body as object), requiresTwoFactor: true, ticket: "t" } });
    const { onSignIn, user } = show();
    await user.type(field("Ваш логин"), "u");
    await user.click(submit());
    await user.type(field("Ваш пароль"), "p");
    await user.click(submit());
    await vi.waitFor(() => expect(onSignIn).toHaveBeenCalledTimes(1), { timeout: 5000 });
  });

  it("is busy while the request runs: the buttons are disabled and say so", async () => {
    const answer = deferred<FakeAnswer>();
    api.on("POST", "/api/v1/auth/login", () => answer.promise);
    const { user } = show();
    await user.type(field("Ваш логин"), "u");
    await user.click(submit());
    await user.type(field("Ваш пароль"), "p");
    await user.click(submit());
    expect(submit().textContent).toBe("Проверяем…");
    expect((submit() as HTMLButtonElement).disabled).toBe(true);
    expect((switchButton() as HTMLButtonElement).disabled).toBe(true);
    await act(async () => answer.resolve({ status: 500 }));
    expect(await alertArrives()).toBe("HTTP 500");
    expect(submit().textContent).toBe("Продолжить");
  });
});

describe("two-factor step", () => {
  it("asks for the code with the ticket, strips non-digits, keeps the ticket after a failure", async () => {
    api.on("POST", "/api/v1/auth/login", { status: 200, body: { requiresTwoFactor: true, ticket: "ticket-7" } });
    let attempts = 0;
    api.on("POST", "/api/v1/auth/2fa/verify", () =>
      ++attempts === 1 ? { status: 401, body: { error: { code: "TOTP", message: "Неверный код" } } } : tokenAnswer(2, "alex"),
    );
    const { onSignIn, user } = show();
    await user.type(field("Ваш логин"), "alex");
    await user.click(submit());
    await user.type(field("Ваш пароль"), "demo-password");
    await user.click(submit());

    expect(await headingArrives("Двухфакторная защита")).toBe("Двухфакторная защита");
    expect(screen.queryByLabelText("Ваш логин")).toBeNull();
    const code = field("Код из приложения");
    expect(document.activeElement).toBe(code);
    await user.type(code, "12 ab3-45x6");
    expect(code.value).toBe("123456");
    await user.click(submit());
    expect(await alertArrives()).toBe("Неверный код");
    expect(heading()).toBe("Двухфакторная защита");
    await user.click(submit());
    expect(api.requestsTo("/api/v1/auth/2fa/verify").map((r) => r.body)).toEqual([
      { ticket: "ticket-7", code: "123456" },
      { ticket: "ticket-7", code: "123456" },
    ]);
    await vi.waitFor(() => expect(onSignIn).toHaveBeenCalledWith(expect.objectContaining({ username: "alex" })), { timeout: 5000 });
  });
});

describe("registration", () => {
  async function fillRegistration(user: ReturnType<typeof userEvent.setup>, repeated: string) {
    await user.type(field("Ваша почта"), "new@example.test");
    await user.type(field("Ваш пароль"), "long-password-1");
    await user.type(field("Повторите ваш пароль"), repeated);
    await user.click(screen.getByRole("checkbox", { name: /пользовательское соглашение/ }));
    await user.click(screen.getByRole("checkbox", { name: /политикой конфиденциальности/ }));
  }

  it("refuses differing passwords without a request, then registers", async () => {
    api.on("POST", "/api/v1/auth/register", tokenAnswer(4, "new_player"));
    const { onSignIn, view, user } = show();
    await user.type(field("Ваш логин"), "new_player");
    await user.click(switchButton());
    expect(heading()).toBe("Регистрация");
    expect(view.container.firstElementChild?.className).toBe("design-auth is-registration");
    expect(field("Ваш логин").value).toBe("new_player");
    await fillRegistration(user, "long-password-2");
    await user.click(submit());
    expect(alertText()).toBe(PASSWORD_MISMATCH_TEXT);
    expect(api.requests).toHaveLength(0);

    await user.clear(field("Повторите ваш пароль"));
    await user.type(field("Повторите ваш пароль"), "long-password-1");
    await user.click(submit());
    expect(api.requests.map((r) => r.body)).toEqual([
      { username: "new_player", email: "new@example.test", password: "long-password-1", terms: true, privacy: true },
    ]);
    await vi.waitFor(() => expect(onSignIn).toHaveBeenCalledWith(expect.objectContaining({ username: "new_player" })), { timeout: 5000 });
  });

  it("switching back keeps the login, e-mail and boxes but clears the passwords and the error", async () => {
    const { user } = show();
    await user.type(field("Ваш логин"), "keeper");
    await user.click(switchButton());
    await fillRegistration(user, "other-password-9");
    await user.click(submit());
    expect(alertText()).toBe(PASSWORD_MISMATCH_TEXT);
    await user.click(switchButton());
    expect(heading()).toBe("Вход в систему");
    expect(alertText()).toBeNull();
    expect(field("Ваш логин").value).toBe("keeper");
    await user.click(switchButton());
    expect(field("Ваша почта").value).toBe("new@example.test");
    expect(field("Ваш пароль").value).toBe("");
    expect(field("Повторите ваш пароль").value).toBe("");
    expect(screen.getByRole("checkbox", { name: /пользовательское соглашение/ })).toHaveProperty("checked", true);
  });

  it("one eye switches both password fields", async () => {
    const { user } = show();
    await user.click(switchButton());
    expect([field("Ваш пароль").type, field("Повторите ваш пароль").type]).toEqual(["password", "password"]);
    await user.click(screen.getByRole("button", { name: "Показать или скрыть повтор пароля" }));
    expect([field("Ваш пароль").type, field("Повторите ваш пароль").type]).toEqual(["text", "text"]);
    await user.click(screen.getByRole("button", { name: "Показать или скрыть пароль" }));
    expect([field("Ваш пароль").type, field("Повторите ваш пароль").type]).toEqual(["password", "password"]);
  });

  it.each<[string, string, Record<string, string | number | boolean | null>]>([
    ["identity", "Ваш логин", { required: true, maxLength: 254, pattern: null, autocomplete: "username" }],
    ["register", "Ваш логин", { required: true, maxLength: 16, pattern: "[A-Za-z0-9_]{3,16}", autocomplete: "username" }],
    ["register", "Ваша почта", { required: true, type: "email", maxLength: 254, autocomplete: "email" }],
    ["register", "Ваш пароль", { required: true, minLength: 12, maxLength: 128, autocomplete: "new-password" }],
    ["register", "Повторите ваш пароль", { required: true, minLength: 12, maxLength: 128, autocomplete: "new-password" }],
    ["password", "Ваш пароль", { required: true, minLength: 1, maxLength: 128, autocomplete: "current-password" }],
  ])("in %s the field %s carries the browser's limits", async (mode, label, limits) => {
    const { user } = show();
    await user.type(field("Ваш логин"), "steve");
    if (mode === "register") await user.click(switchButton());
    if (mode === "password") await user.click(submit());
    const input = field(label);
    const actual: Record<string, unknown> = {};
    for (const key of Object.keys(limits)) {
      actual[key] =
        key === "pattern" || key === "autocomplete" ? input.getAttribute(key) : (input as unknown as Record<string, unknown>)[key];
    }
    expect(actual).toEqual(limits);
  });
});
