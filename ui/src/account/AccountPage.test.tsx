// @vitest-environment jsdom
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AccountDetails, AccountUser } from "../lib/apiTypes";

vi.mock("../lib/apiClient", () => ({
  apiClient: {
    account: vi.fn(),
    accountOperation: vi.fn(),
    reauthenticate: vi.fn(),
    setupTwoFactor: vi.fn(),
    enableTwoFactor: vi.fn(),
    disableTwoFactor: vi.fn(),
    logout: vi.fn(),
  },
}));
vi.mock("./SkinPreview", () => ({ SkinPreview: () => <canvas data-testid="skin" /> }));
vi.mock("./twoFactorQr", () => ({ twoFactorQrDataUrl: vi.fn(async (uri: string) => `data:image/png;qr,${uri}`) }));

import { apiClient } from "../lib/apiClient";
import { AccountPage, effectiveMonths } from "./AccountPage";

const api = vi.mocked(apiClient);

function userWith(changes: Partial<AccountUser> = {}): AccountUser {
  return { username: "steve", email: "steve@example.org", balance: 700, twoFactorEnabled: false, hdSkinEnabled: false, ...changes };
}

function detailsWith(user: AccountUser, changes: Partial<AccountDetails> = {}): AccountDetails {
  return { user, capeEligible: true, hdPlans: [{ months: 3 }, { months: 12 }], transactions: [], gateways: {}, ...changes };
}

function operations(): Array<[string, Record<string, unknown>, string | undefined]> {
  return api.accountOperation.mock.calls.map(([op, body, token]) => [op, body as Record<string, unknown>, token]);
}

async function openPage(user = userWith(), details: Partial<AccountDetails> = {}, props: Record<string, unknown> = {}) {
  api.account.mockResolvedValue(detailsWith(user, details));
  const handlers = { onUserChange: vi.fn(), onSignOut: vi.fn(), onClose: vi.fn(), onPaymentOpened: vi.fn() };
  const view = render(<AccountPage user={user} {...handlers} {...props} />);
  await waitFor(() => expect((view.container.querySelector("fieldset") as HTMLFieldSetElement).disabled).toBe(false));
  return { ...view, ...handlers };
}

beforeEach(() => {
  for (const mock of Object.values(api)) mock.mockReset();
  api.accountOperation.mockResolvedValue({});
  api.reauthenticate.mockResolvedValue({ reauthToken: "re-1" });
});
afterEach(cleanup);

describe("loading", () => {
  it("keeps the form disabled until the details arrive and hands their user on", async () => {
    let answer!: (details: AccountDetails) => void;
    api.account.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const onUserChange = vi.fn();
    const { container } = render(
      <AccountPage user={userWith()} onUserChange={onUserChange} onSignOut={vi.fn()} onClose={vi.fn()} onPaymentOpened={vi.fn()} />,
    );
    const fields = container.querySelector("fieldset") as HTMLFieldSetElement;
    expect(fields.disabled).toBe(true);
    expect((screen.getByRole("button", { name: "← К серверам" }) as HTMLButtonElement).disabled).toBe(false);
    const fresh = userWith({ balance: 900 });
    await act(async () => answer(detailsWith(fresh)));
    expect(fields.disabled).toBe(false);
    expect(onUserChange).toHaveBeenCalledWith(fresh);
  });

  it("gives the character card's name, which may end in an ellipsis, the name as its tooltip", async () => {
    const { container } = await openPage(userWith({ username: "WWWWWWWWWWWWWWWW" }));
    expect(container.querySelector(".character-card .character-name")?.getAttribute("title")).toBe("WWWWWWWWWWWWWWWW");
  });

  it("shows a failed first load and leaves the form disabled", async () => {
    api.account.mockRejectedValue(new Error("HTTP 503"));
    const { container } = render(
      <AccountPage user={userWith()} onUserChange={vi.fn()} onSignOut={vi.fn()} onClose={vi.fn()} onPaymentOpened={vi.fn()} />,
    );
    expect((await screen.findByRole("alert")).textContent).toBe("HTTP 503");
    expect((container.querySelector("fieldset") as HTMLFieldSetElement).disabled).toBe(true);
  });
});

describe("appearance", () => {
  it.each([
    { what: "a player without HD", user: userWith(), want: ["model"] },
    { what: "an HD subscriber", user: userWith({ hdSkinEnabled: true, hdFemaleSize: 1.4 }), want: ["model", "hd-character"] },
  ])("with no files sends only the model for $what, then reloads", async ({ user, want }) => {
    await openPage(user);
    await userEvent.click(screen.getByRole("button", { name: "Применить" }));
    await waitFor(() => expect(api.account).toHaveBeenCalledTimes(2));
    expect(operations().map(([op]) => op)).toEqual(want);
    expect(operations()[0]![1]).toEqual({ model: "classic" });
    if (user.hdSkinEnabled) {
      expect(Object.keys(operations()[1]![1])).toEqual([
        "enabled", "size", "separation", "height", "depth", "cleavage", "bounce", "floppiness",
        "physics", "independent", "showInArmor", "armorPhysicsOverride",
      ]);
      expect(operations()[1]![1]).toMatchObject({ size: 1.4, bounce: 0.15, floppiness: 0.5, independent: true });
    }
    expect(screen.getByRole("status").textContent).toBe("Изменения сохранены.");
  });

  it("uploads the chosen skin with the chosen model and the cape, then forgets both files", async () => {
    await openPage();
    const user = userEvent.setup();
    await user.click(screen.getByLabelText("Тонкий"));
    await user.upload(screen.getByLabelText("Выбрать PNG-Скин"), new File(["skin"], "me.png", { type: "image/png" }));
    await user.upload(screen.getByLabelText("Выбрать PNG-Плащ"), new File(["cape"], "cape.PNG", { type: "image/png" }));
    expect(screen.getByText("me.png")).toBeTruthy();
    api.accountOperation.mockResolvedValueOnce({ message: "Скин обновлён" }).mockResolvedValueOnce({ message: "Плащ обновлён" });
    await user.click(screen.getByRole("button", { name: "Применить" }));
    await waitFor(() => expect(api.account).toHaveBeenCalledTimes(2));
    expect(operations()).toEqual([
      ["skin", { data: btoa("skin"), model: "slim" }, undefined],
      ["cape", { data: btoa("cape") }, undefined],
    ]);
    expect(screen.getByRole("status").textContent).toBe("Плащ обновлён");
    expect(screen.queryByText("me.png")).toBeNull();
  });

  it("refuses a .jpg before sending anything and keeps the file chosen", async () => {
    await openPage();
    const user = userEvent.setup({ applyAccept: false });
    await user.upload(screen.getByLabelText("Выбрать PNG-Скин"), new File(["x"], "me.jpg", { type: "image/jpeg" }));
    await user.click(screen.getByRole("button", { name: "Применить" }));
    expect((await screen.findByRole("alert")).textContent).toBe("Выберите PNG-файл размером до 2 МБ.");
    expect(api.accountOperation).not.toHaveBeenCalled();
    expect(screen.getByText("me.jpg")).toBeTruthy();
  });

  it("offers the cape only when eligible and names the threshold otherwise", async () => {
    await openPage(userWith(), { capeEligible: false, capeThreshold: 750 });
    expect((screen.getByLabelText("Выбрать PNG-Плащ") as HTMLInputElement).disabled).toBe(true);
    expect(screen.getByText("От 750 VC или с HD")).toBeTruthy();
  });
});

describe("HD subscription", () => {
  it("buys the term the select shows, repeats a failed purchase with the same id and a new one after success", async () => {
    await openPage(userWith(), { hdPlans: [{ months: 3 }, { months: 12 }] });
    const select = screen.getByLabelText("Срок подписки") as HTMLSelectElement;
    expect(select.value).toBe("3");
    const extend = screen.getByRole("button", { name: "Продлить" });
    api.accountOperation.mockRejectedValueOnce(new Error("Недостаточно средств"));
    await userEvent.click(extend);
    expect((await screen.findByRole("alert")).textContent).toBe("Недостаточно средств");
    await userEvent.click(extend);
    await waitFor(() => expect(api.account).toHaveBeenCalledTimes(2));
    await userEvent.click(extend);
    await waitFor(() => expect(api.accountOperation).toHaveBeenCalledTimes(3));
    const bodies = operations().map(([, body]) => body as { months: number; requestId: string });
    expect(bodies.map((b) => b.months)).toEqual([3, 3, 3]);
    expect(bodies[1]!.requestId).toBe(bodies[0]!.requestId);
    expect(bodies[2]!.requestId).not.toBe(bodies[1]!.requestId);
    expect(bodies[0]!.requestId).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  });

  it("makes a new purchase id when another term is chosen", async () => {
    await openPage();
    const extend = screen.getByRole("button", { name: "Продлить" });
    api.accountOperation.mockRejectedValueOnce(new Error("нет"));
    await userEvent.click(extend);
    await screen.findByRole("alert");
    await userEvent.selectOptions(screen.getByLabelText("Срок подписки"), "12");
    await userEvent.click(extend);
    await waitFor(() => expect(api.accountOperation).toHaveBeenCalledTimes(2));
    const [first, second] = operations().map(([, body]) => body as { months: number; requestId: string });
    expect(second!.months).toBe(12);
    expect(second!.requestId).not.toBe(first!.requestId);
  });

  it("starts at six months when six are offered and buys them", async () => {
    await openPage(userWith(), { hdPlans: [{ months: 1 }, { months: 3 }, { months: 6 }] });
    expect((screen.getByLabelText("Срок подписки") as HTMLSelectElement).value).toBe("6");
    await userEvent.click(screen.getByRole("button", { name: "Продлить" }));
    await waitFor(() => expect(api.accountOperation).toHaveBeenCalled());
    expect(operations()[0]![1].months).toBe(6);
  });

  it.each([
    { plans: [1, 3, 6], chosen: null, want: 6 },
    { plans: [6, 12], chosen: null, want: 6 },
    { plans: [3, 12], chosen: null, want: 3 },
    { plans: [1, 3, 6], chosen: 3, want: 3 },
    { plans: [1, 6], chosen: 3, want: 6 },
    { plans: [3, 12], chosen: 6, want: 3 },
    { plans: [], chosen: null, want: 6 },
  ])("with plans $plans and the choice $chosen the length is $want", ({ plans, chosen, want }) => {
    expect(effectiveMonths(chosen, plans.map((months) => ({ months })))).toBe(want);
  });

  it("shows the purchase's failure above the cards, where the HD card sits, and no longer after a form's", async () => {
    const { container } = await openPage();
    api.accountOperation.mockRejectedValueOnce(new Error("Недостаточно средств"));
    await userEvent.click(screen.getByRole("button", { name: "Продлить" }));
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toBe("Недостаточно средств");
    expect(alert.closest(".security-card")).toBeNull();
    expect(alert.compareDocumentPosition(container.querySelector(".appearance-grid")!) & Node.DOCUMENT_POSITION_FOLLOWING).toBeTruthy();

    api.reauthenticate.mockRejectedValueOnce(new Error("Неверный пароль"));
    const tf = form(container, ".two-factor-card");
    await userEvent.type(tf.getByPlaceholderText("Текущий пароль"), "pw");
    await userEvent.click(tf.getByRole("button", { name: "Подключить 2FA" }));
    expect((await tf.findByRole("alert")).textContent).toBe("Неверный пароль");
    expect(screen.getAllByRole("alert")).toHaveLength(1);
  });

  it.each([
    ["absent", undefined],
    ["null", null],
    ["an empty list", []],
  ])("with hdPlans %s offers no length and still buys six months", async (_name, hdPlans) => {
    await openPage(userWith(), { hdPlans });
    expect((screen.getByLabelText("Срок подписки") as HTMLSelectElement).options).toHaveLength(0);
    await userEvent.click(screen.getByRole("button", { name: "Продлить" }));
    await waitFor(() => expect(api.accountOperation).toHaveBeenCalledTimes(1));
    expect(operations()[0]![0]).toBe("hd-subscription");
    expect(operations()[0]![1].months).toBe(6);
  });

  it.each([
    { user: userWith({ hdSkinEnabled: true, hdSubscriptionExpiresAt: "2027-03-05T10:00:00Z" }), want: "Подписка активна до 05.03.2027", sliders: false },
    { user: userWith({ hdSkinEnabled: true }), want: "Подписка активна", sliders: false },
    { user: userWith(), want: "Подписка не активна", sliders: true },
  ])("shows “$want”", async ({ user, want, sliders }) => {
    const { container } = await openPage(user);
    const hd = container.querySelector(".hd-card") as HTMLElement;
    expect(within(hd).getByText(want, { exact: true })).toBeTruthy();
    const controls = hd.querySelectorAll<HTMLInputElement>(".slider-row input, .check-row input");
    expect(controls.length).toBe(10);
    expect([...controls].every((input) => input.disabled === sliders)).toBe(true);
  });
});

function form(container: HTMLElement, selector: string) {
  return within(container.querySelector(selector) as HTMLElement);
}

describe("security", () => {
  it("changes the e-mail after re-authenticating without a code and keeps the new address typed", async () => {
    const { container } = await openPage();
    const email = form(container, ".email-card");
    await userEvent.type(email.getByPlaceholderText("Текущий пароль"), "secret");
    await userEvent.type(email.getByPlaceholderText("Новая электронная почта"), "new@example.org");
    await userEvent.click(email.getByRole("button", { name: "Отправить подтверждение" }));
    await waitFor(() => expect(api.accountOperation).toHaveBeenCalled());
    expect(api.reauthenticate).toHaveBeenCalledWith("secret", undefined);
    expect(operations()).toEqual([["email", { email: "new@example.org" }, "re-1"]]);
    expect((email.getByPlaceholderText("Текущий пароль") as HTMLInputElement).value).toBe("");
    expect((email.getByPlaceholderText("Новая электронная почта") as HTMLInputElement).value).toBe("new@example.org");
  });

  it("stops at a rejected re-authentication", async () => {
    const { container } = await openPage(userWith({ twoFactorEnabled: true }));
    api.reauthenticate.mockRejectedValue(new Error("Неверный пароль"));
    const email = form(container, ".email-card");
    await userEvent.type(email.getByPlaceholderText("Текущий пароль"), "bad");
    await userEvent.type(email.getByPlaceholderText("Новая электронная почта"), "n@example.org");
    await userEvent.type(email.getByLabelText("Код 2FA"), "12a34 56");
    expect((email.getByLabelText("Код 2FA") as HTMLInputElement).value).toBe("123456");
    await userEvent.click(email.getByRole("button", { name: "Отправить подтверждение" }));
    // Beside the form that was sent, not at the top of the page.
    expect((await email.findByRole("alert")).textContent).toBe("Неверный пароль");
    expect(api.reauthenticate).toHaveBeenCalledWith("bad", "123456");
    expect(api.accountOperation).not.toHaveBeenCalled();
    expect((email.getByPlaceholderText("Текущий пароль") as HTMLInputElement).value).toBe("bad");
  });

  it("refuses differing passwords before any request", async () => {
    const { container, onSignOut } = await openPage();
    const pw = form(container, ".password-card");
    await userEvent.type(pw.getByPlaceholderText("Текущий пароль"), "old");
    await userEvent.type(pw.getByPlaceholderText("Новый пароль (от 12 символов)"), "correct horse 1");
    await userEvent.type(pw.getByPlaceholderText("Повтор пароля"), "correct horse 2");
    await userEvent.click(pw.getByRole("button", { name: "Сохранить пароль" }));
    expect((await pw.findByRole("alert")).textContent).toBe("Пароли не совпадают.");
    expect(api.reauthenticate).not.toHaveBeenCalled();
    expect(onSignOut).not.toHaveBeenCalled();
  });

  it("signs out after a password change", async () => {
    const { container, onSignOut } = await openPage();
    const pw = form(container, ".password-card");
    await userEvent.type(pw.getByPlaceholderText("Текущий пароль"), "old");
    await userEvent.type(pw.getByPlaceholderText("Новый пароль (от 12 символов)"), "correct horse 1");
    await userEvent.type(pw.getByPlaceholderText("Повтор пароля"), "correct horse 1");
    await userEvent.click(pw.getByRole("button", { name: "Сохранить пароль" }));
    await waitFor(() => expect(onSignOut).toHaveBeenCalled());
    expect(operations()).toEqual([["password", { password: "correct horse 1" }, "re-1"]]);
    expect(api.logout).toHaveBeenCalled();
    expect(api.logout.mock.invocationCallOrder[0]).toBeLessThan(onSignOut.mock.invocationCallOrder[0]!);
  });

  it("sets two-factor up without a code, shows the QR and secret, then enables it with the kept tokens", async () => {
    const { container, onUserChange } = await openPage();
    api.setupTwoFactor.mockResolvedValue({ otpauthUri: "otpauth://totp/x?secret=ABC", secret: "ABC", setupToken: "setup-9" });
    const tf = form(container, ".two-factor-card");
    await userEvent.type(tf.getByPlaceholderText("Текущий пароль"), "pw");
    await userEvent.click(tf.getByRole("button", { name: "Подключить 2FA" }));
    const qr = (await tf.findByAltText("QR для приложения-аутентификатора")) as HTMLImageElement;
    expect(api.reauthenticate).toHaveBeenCalledWith("pw");
    expect(api.setupTwoFactor).toHaveBeenCalledWith("re-1");
    expect(qr.getAttribute("src")).toBe("data:image/png;qr,otpauth://totp/x?secret=ABC");
    expect(container.querySelector(".totp-secret")?.textContent).toBe("ABC");
    expect(tf.queryByPlaceholderText("Текущий пароль")).toBeNull();
    expect(screen.queryByRole("status")).toBeNull();

    const enabled = userWith({ twoFactorEnabled: true });
    api.enableTwoFactor.mockResolvedValue(enabled);
    await userEvent.type(tf.getByLabelText("Код 2FA"), "654321");
    await userEvent.click(tf.getByRole("button", { name: "Подтвердить 2FA" }));
    await waitFor(() => expect(tf.getByRole("status").textContent).toBe("2FA включена."));
    expect(api.enableTwoFactor).toHaveBeenCalledWith("re-1", "setup-9", "654321");
    expect(api.reauthenticate).toHaveBeenCalledTimes(1);
    expect(onUserChange).toHaveBeenLastCalledWith(enabled);
    expect(container.querySelector(".totp-qr")).toBeNull();
  });

  it("disables two-factor sending the one code twice", async () => {
    const { container, onUserChange } = await openPage(userWith({ twoFactorEnabled: true }));
    const off = userWith();
    api.disableTwoFactor.mockResolvedValue(off);
    const tf = form(container, ".two-factor-card");
    await userEvent.type(tf.getByPlaceholderText("Текущий пароль"), "pw");
    await userEvent.type(tf.getByLabelText("Код 2FA"), "111222");
    await userEvent.click(tf.getByRole("button", { name: "Отключить 2FA" }));
    await waitFor(() => expect(tf.getByRole("status").textContent).toBe("2FA отключена."));
    expect(api.reauthenticate).toHaveBeenCalledWith("pw", "111222");
    expect(api.disableTwoFactor).toHaveBeenCalledWith("re-1", "111222");
    expect(onUserChange).toHaveBeenLastCalledWith(off);
  });

  it.each([
    { link: "https://t.me/zorvek_help", shown: true },
    { link: "http://t.me/zorvek_help", shown: false },
    { link: "https://t.me.example/help", shown: false },
    { link: "https://example.org/https://t.me/", shown: false },
    { link: undefined, shown: false },
  ])("offers support at $link: $shown", async ({ link, shown }) => {
    const { container } = await openPage(userWith(), { supportTelegram: link });
    const anchor = container.querySelector<HTMLAnchorElement>(".telegram-button");
    expect(anchor !== null).toBe(shown);
    if (anchor) {
      expect(anchor.getAttribute("href")).toBe(link);
      expect(anchor.target).toBe("_blank");
    }
  });
});

describe("history", () => {
  it("lists each operation with its sign and status, in order", async () => {
    const { container } = await openPage(userWith(), {
      transactions: [
        { description: "Пополнение", type: "deposit", created_at: "2026-01-02 10:00", amount: 500 },
        { description: "", type: "hd-subscription", created_at: "2026-01-03", amount: -300 },
        { description: "Бонус", type: "bonus", created_at: "2026-01-04", amount: 0 },
      ],
    });
    const rows = [...container.querySelectorAll(".history tbody tr")].map((row) =>
      [...row.querySelectorAll("td")].map((cell) => [cell.textContent, cell.className]),
    );
    expect(rows).toEqual([
      [["Пополнение", ""], ["2026-01-02 10:00", ""], ["ВЫПОЛНЕНО", ""], ["+500 VC", "positive"]],
      [["hd-subscription", ""], ["2026-01-03", ""], ["ВЫПОЛНЕНО", ""], ["-300 VC", ""]],
      [["Бонус", ""], ["2026-01-04", ""], ["ВЫПОЛНЕНО", ""], ["0 VC", ""]],
    ]);
  });

  it("says so when there are no operations", async () => {
    await openPage();
    expect(screen.getByText("Операций пока нет.")).toBeTruthy();
  });
});

describe("payment requests", () => {
  it("opens the overlay once the details are there and reports it", async () => {
    const { container, onPaymentOpened, rerender } = await openPage();
    expect(container.querySelector(".payment-overlay")).toBeNull();
    const handlers = { onUserChange: vi.fn(), onSignOut: vi.fn(), onClose: vi.fn(), onPaymentOpened };
    rerender(<AccountPage user={userWith()} {...handlers} paymentRequests={1} />);
    expect(container.querySelector(".payment-overlay")).not.toBeNull();
    expect(onPaymentOpened).toHaveBeenCalledTimes(1);
    fireEvent.click(screen.getByRole("button", { name: "Закрыть" }));
    expect(container.querySelector(".payment-overlay")).toBeNull();
  });
});
