import { type FormEvent, useEffect, useMemo, useRef, useState } from "react";
import { apiClient } from "../lib/apiClient";
import type { AccountDetails } from "../lib/apiTypes";
import { errorText } from "../lib/errors";
import { useDialogFocus } from "../lib/useDialogFocus";
import { MAX_COINS, MIN_COINS, gatewayLook, normalizeGateways, paymentUrlFrom } from "./gateways";

export interface PaymentOverlayProps {
  details: AccountDetails;
  onClose: () => void;
}

/** The balance top-up form; the payment itself happens on the server's page in the browser. */
export function PaymentOverlay({ details, onClose }: PaymentOverlayProps) {
  const [coins, setCoins] = useState(String(MIN_COINS));
  const [email, setEmail] = useState(details.user.email ?? "");
  const [gateway, setGateway] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [paymentUrl, setPaymentUrl] = useState("");
  const gateways = useMemo(() => normalizeGateways(details.gateways), [details.gateways]);
  const panel = useRef<HTMLFormElement>(null);
  // Escape does what the close button does, which waits while a request is under way; the title
  // bar above the overlay stays usable.
  useDialogFocus(panel, { onEscape: () => !busy && onClose(), keepUsable: ".titlebar" });
  // The link takes the place of the button that had the focus: the focus goes with it.
  const paymentLink = useRef<HTMLAnchorElement>(null);
  useEffect(() => {
    if (paymentUrl) paymentLink.current?.focus();
  }, [paymentUrl]);

  const send = async (event: FormEvent) => {
    event.preventDefault();
    if (busy || gateway === "") return;
    setBusy(true);
    setError("");
    try {
      const answer = await apiClient.accountOperation("deposit", { coins: Number(coins), email, gateway });
      setPaymentUrl(paymentUrlFrom(answer));
    } catch (reason) {
      setError(errorText(reason));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className="payment-overlay">
      <form
        ref={panel}
        className="payment-panel"
        role="dialog"
        aria-modal="true"
        aria-label="Пополнить баланс"
        tabIndex={-1}
        onSubmit={(event) => void send(event)}
      >
        <button type="button" className="payment-close" aria-label="Закрыть" disabled={busy} onClick={onClose}>
          ×
        </button>
        <h2
          className="payment-banner"
          style={{ backgroundImage: 'url("/assets/61d92b7f0302c794f94d41eb71f2c36098acca4e-AP5A07Ms.webp")' }}
        >
          Пополнить баланс
        </h2>
        <label className="payment-field">
          <span>Сколько VELK коинов хотите купить?</span>
          <input
            type="number"
            required
            min={MIN_COINS}
            max={MAX_COINS}
            step={1}
            value={coins}
            onChange={(event) => setCoins(event.target.value)}
          />
        </label>
        <p className="payment-note">Минимальная сумма пополнения 100 VELK COIN.</p>
        <label className="payment-field">
          <span>Ваш E-Mail (для чека)</span>
          <input
            type="email"
            required
            maxLength={254}
            autoComplete="email"
            value={email}
            onChange={(event) => setEmail(event.target.value)}
          />
        </label>
        <h3>Способ оплаты</h3>
        <div className="payment-gateways">
          {gateways.map((entry, index) => {
            const look = gatewayLook(entry.key);
            return (
              <button
                key={`${index}:${entry.key}`}
                type="button"
                className={entry.key === gateway ? "active" : undefined}
                aria-pressed={entry.key === gateway}
                title={entry.name}
                onClick={() => setGateway(entry.key)}
              >
                <img src={look.picture} alt="" />
                <b>{entry.name}</b>
                <small>{look.line}</small>
              </button>
            );
          })}
        </div>
        {error && (
          <div className="design-error" role="alert">
            {error}
          </div>
        )}
        {paymentUrl ? (
          <a ref={paymentLink} className="purple-button" href={paymentUrl} target="_blank" rel="noreferrer">
            Открыть страницу оплаты ↗
          </a>
        ) : (
          <button type="submit" className="purple-button" disabled={busy || gateway === ""}>
            {busy ? "Подготавливаем…" : "Перейти к оплате"}
          </button>
        )}
      </form>
    </div>
  );
}
