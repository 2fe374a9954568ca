// @vitest-environment jsdom
import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { AccountDetails } from "../lib/apiTypes";

vi.mock("../lib/apiClient", () => ({ apiClient: { accountOperation: vi.fn() } }));

import { apiClient } from "../lib/apiClient";
import { PaymentOverlay } from "./PaymentOverlay";

const deposit = vi.mocked(apiClient.accountOperation);

function details(gateways: AccountDetails["gateways"]): AccountDetails {
  return {
    user: { username: "alex", email: "alex@example.org", balance: 0, twoFactorEnabled: false, hdSkinEnabled: false },
    capeEligible: false,
    transactions: [],
    gateways,
  };
}

const submit = () => screen.getByRole("button", { name: "Перейти к оплате" }) as HTMLButtonElement;
const coins = () => screen.getByLabelText("Сколько VELK коинов хотите купить?") as HTMLInputElement;

beforeEach(() => {
  deposit.mockReset();
});
afterEach(cleanup);

describe("PaymentOverlay", () => {
  it("lists the methods with their looks and keeps the button off until one is chosen", async () => {
    render(<PaymentOverlay details={details([{ id: "easydonate", label: "EasyDonate" }, { gateway: "cards" }])} onClose={vi.fn()} />);
    const [first, second] = screen.getAllByRole("button", { pressed: false });
    expect(first!.textContent).toBe("EasyDonateРоссия");
    expect(first!.querySelector("img")!.getAttribute("src")).toBe("/assets/4a7121f0247c751a8083dfab5461af121264df5c-D_XmozTo.png");
    expect(second!.textContent).toBe("cardsСБП, Visa, Crypto, CS Skins");
    expect(submit().disabled).toBe(true);
    await userEvent.click(second!);
    expect(second!.className).toBe("active");
    expect(submit().disabled).toBe(false);
  });

  it("starts with 100 coins and the account's e-mail, and sends the deposit", async () => {
    deposit.mockResolvedValue({ paymentUrl: "https://pay.example/p/1", url: "https://other.example" });
    render(<PaymentOverlay details={details({ cards: true, off: false })} onClose={vi.fn()} />);
    expect(screen.queryByText("off")).toBeNull();
    expect(coins().value).toBe("100");
    expect((screen.getByLabelText("Ваш E-Mail (для чека)") as HTMLInputElement).value).toBe("alex@example.org");
    await userEvent.clear(coins());
    await userEvent.type(coins(), "2500");
    await userEvent.click(screen.getByRole("button", { name: /cards/ }));
    await userEvent.click(submit());
    const link = (await screen.findByRole("link", { name: "Открыть страницу оплаты ↗" })) as HTMLAnchorElement;
    expect(deposit).toHaveBeenCalledWith("deposit", { coins: 2500, email: "alex@example.org", gateway: "cards" });
    expect(deposit.mock.calls[0]).toHaveLength(2);
    expect(link.getAttribute("href")).toBe("https://pay.example/p/1");
    expect(link.target).toBe("_blank");
    expect(screen.queryByRole("button", { name: "Перейти к оплате" })).toBeNull();
  });

  it("refuses a payment page in plain HTTP and offers the form again", async () => {
    deposit.mockResolvedValue({ paymentUrl: "http://pay.example/p/1" });
    render(<PaymentOverlay details={details({ cards: true })} onClose={vi.fn()} />);
    await userEvent.click(screen.getByRole("button", { name: /cards/ }));
    await userEvent.click(submit());
    expect((await screen.findByRole("alert")).textContent).toBe("Не удалось получить ссылку на оплату.");
    expect(screen.queryByRole("link")).toBeNull();
    expect(submit().disabled).toBe(false);
  });

  it("shows the server's refusal and keeps the close button off while waiting", async () => {
    let refuse!: (error: Error) => void;
    deposit.mockReturnValue(new Promise((_, reject) => (refuse = reject)));
    const onClose = vi.fn();
    render(<PaymentOverlay details={details({ cards: true })} onClose={onClose} />);
    await userEvent.click(screen.getByRole("button", { name: /cards/ }));
    await userEvent.click(submit());
    const waiting = screen.getByRole("button", { name: "Подготавливаем…" }) as HTMLButtonElement;
    expect(waiting.disabled).toBe(true);
    expect((screen.getByRole("button", { name: "Закрыть" }) as HTMLButtonElement).disabled).toBe(true);
    refuse(new Error("Платёжный шлюз недоступен"));
    expect((await screen.findByRole("alert")).textContent).toBe("Платёжный шлюз недоступен");
    await userEvent.click(screen.getByRole("button", { name: "Закрыть" }));
    expect(onClose).toHaveBeenCalled();
  });

  it("takes the focus, and Escape closes it as the close button does: not while waiting", async () => {
    let answer!: (value: Awaited<ReturnType<typeof deposit>>) => void;
    deposit.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const onClose = vi.fn();
    render(<PaymentOverlay details={details({ cards: true })} onClose={onClose} />);
    const dialog = screen.getByRole("dialog", { name: "Пополнить баланс" });
    expect(document.activeElement).toBe(dialog);
    await userEvent.click(screen.getByRole("button", { name: /cards/ }));
    await userEvent.click(submit());
    await userEvent.keyboard("{Escape}");
    expect(onClose).not.toHaveBeenCalled();
    answer({ paymentUrl: "https://pay.example/1" });
    await screen.findByRole("link", { name: "Открыть страницу оплаты ↗" });
    await userEvent.keyboard("{Escape}");
    expect(onClose).toHaveBeenCalledTimes(1);
  });

  it("gives the focus to the payment link that takes the button's place", async () => {
    deposit.mockResolvedValue({ paymentUrl: "https://pay.example/p/7" });
    render(<PaymentOverlay details={details({ cards: true })} onClose={vi.fn()} />);
    await userEvent.click(screen.getByRole("button", { name: /cards/ }));
    submit().focus();
    await userEvent.keyboard("{Enter}");
    const link = await screen.findByRole("link", { name: "Открыть страницу оплаты ↗" });
    expect(document.activeElement).toBe(link);
  });

  it("makes the page behind it inert but leaves the title bar above it usable", () => {
    const { container } = render(
      <div className="launcher">
        <div className="titlebar">
          <button type="button">Свернуть</button>
        </div>
        <header className="launcher-header">
          <button type="button">Меню аккаунта</button>
        </header>
        <main>
          <section className="account-fields" />
          <PaymentOverlay details={details({ cards: true })} onClose={vi.fn()} />
        </main>
      </div>,
    );
    const inert = (selector: string) => container.querySelector(selector)!.closest("[inert]") !== null;
    expect([".titlebar", ".launcher-header", ".account-fields", ".payment-panel"].map(inert)).toEqual([
      false,
      true,
      true,
      false,
    ]);
  });

  it.each([
    ["99", false],
    ["100", true],
    ["100.5", false],
    ["100000", true],
    ["100001", false],
  ])("lets the browser send %s coins: %s", async (value, valid) => {
    render(<PaymentOverlay details={details({ cards: true })} onClose={vi.fn()} />);
    await userEvent.clear(coins());
    await userEvent.type(coins(), value);
    expect(coins().checkValidity()).toBe(valid);
  });

  it("needs a receipt address of at most 254 characters", () => {
    render(<PaymentOverlay details={details({ cards: true })} onClose={vi.fn()} />);
    const email = screen.getByLabelText("Ваш E-Mail (для чека)") as HTMLInputElement;
    expect(email.required).toBe(true);
    expect(email.maxLength).toBe(254);
    expect(email.type).toBe("email");
  });
});
