import { type FormEvent, useState } from "react";
import { apiClient } from "../lib/apiClient";
import type { AccountDetails, AccountUser, TwoFactorSetup } from "../lib/apiTypes";
import { telegramLogoUrl } from "../theme/pictures";
import { communitySitePage } from "../lib/site";
import { AccountMessages } from "./AccountMessages";
import { isTelegramLink } from "./links";
import { TwoFactorCodeInput } from "./TwoFactorCodeInput";
import { twoFactorQrDataUrl } from "./twoFactorQr";
import type { AccountActions } from "./useAccountActions";

interface CardProps {
  user: AccountUser;
  actions: AccountActions;
}

const codeOrNothing = (code: string) => (code === "" ? undefined : code);

function submitted(event: FormEvent, run: () => void) {
  event.preventDefault();
  run();
}

export function EmailCard({ user, actions }: CardProps) {
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [code, setCode] = useState("");
  const send = () =>
    actions.runBusy(async () => {
      const { reauthToken } = await apiClient.reauthenticate(password, codeOrNothing(code));
      await actions.runAccountOperation("email", { email }, reauthToken);
      if (!actions.open.current) return;
      setPassword("");
      setCode("");
    }, "email");
  return (
    <form className="design-card security-card email-card" onSubmit={(event) => submitted(event, send)}>
      <h3>Смена электронной почты</h3>
      <p>
        Подтверждение придёт на текущий адрес <b>{user.email}</b>
      </p>
      <input
        type="password"
        required
        aria-label="Текущий пароль"
        placeholder="Текущий пароль"
        autoComplete="current-password"
        value={password}
        onChange={(event) => setPassword(event.target.value)}
      />
      <input
        type="email"
        required
        aria-label="Новая электронная почта"
        placeholder="Новая электронная почта"
        autoComplete="email"
        value={email}
        onChange={(event) => setEmail(event.target.value)}
      />
      {user.twoFactorEnabled && <TwoFactorCodeInput value={code} onChange={setCode} />}
      <AccountMessages actions={actions} place="email" />
      <button type="submit" className="purple-button bottom-button">
        Отправить подтверждение
      </button>
    </form>
  );
}

export function PasswordCard({ user, actions, onSignOut }: CardProps & { onSignOut: () => void }) {
  const [current, setCurrent] = useState("");
  const [next, setNext] = useState("");
  const [repeated, setRepeated] = useState("");
  const [code, setCode] = useState("");
  const send = () =>
    actions.runBusy(async () => {
      if (next !== repeated) throw new Error("Пароли не совпадают.");
      const { reauthToken } = await apiClient.reauthenticate(current, codeOrNothing(code));
      await actions.runAccountOperation("password", { password: next }, reauthToken);
      await apiClient.logout();
      onSignOut();
    }, "password");
  return (
    <form className="design-card security-card password-card" onSubmit={(event) => submitted(event, send)}>
      <h3>Смена пароля</h3>
      <p>Подтвердите текущий пароль перед изменением</p>
      <input
        type="password"
        required
        aria-label="Текущий пароль"
        placeholder="Текущий пароль"
        autoComplete="current-password"
        value={current}
        onChange={(event) => setCurrent(event.target.value)}
      />
      <input
        type="password"
        required
        minLength={12}
        maxLength={128}
        aria-label="Новый пароль (от 12 символов)"
        placeholder="Новый пароль (от 12 символов)"
        autoComplete="new-password"
        value={next}
        onChange={(event) => setNext(event.target.value)}
      />
      <input
        type="password"
        required
        aria-label="Повтор пароля"
        placeholder="Повтор пароля"
        autoComplete="new-password"
        value={repeated}
        onChange={(event) => setRepeated(event.target.value)}
      />
      {user.twoFactorEnabled && <TwoFactorCodeInput value={code} onChange={setCode} />}
      <AccountMessages actions={actions} place="password" />
      <div className="security-card-actions">
        <a className="forgot-link" href={communitySitePage("/forgot-password")} target="_blank" rel="noreferrer">
          Я забыл пароль
        </a>
        <button type="submit" className="purple-button">
          Сохранить пароль
        </button>
      </div>
    </form>
  );
}

interface PendingSetup {
  setup: TwoFactorSetup;
  reauthToken: string;
  qr: string;
}

export function TwoFactorCard({ user, actions }: CardProps) {
  const [password, setPassword] = useState("");
  const [code, setCode] = useState("");
  const [pending, setPending] = useState<PendingSetup | null>(null);
  const enabled = user.twoFactorEnabled;

  const send = () =>
    actions.runBusy(async () => {
      if (enabled) {
        const { reauthToken } = await apiClient.reauthenticate(password, code);
        const changed = await apiClient.disableTwoFactor(reauthToken, code);
        actions.passUser(changed);
        actions.setNotice("2FA отключена.");
      } else if (pending) {
        const changed = await apiClient.enableTwoFactor(pending.reauthToken, pending.setup.setupToken, code);
        actions.passUser(changed);
        if (!actions.open.current) return;
        setPending(null);
        actions.setNotice("2FA включена.");
      } else {
        const { reauthToken } = await apiClient.reauthenticate(password);
        const setup = await apiClient.setupTwoFactor(reauthToken);
        const qr = await twoFactorQrDataUrl(setup.otpauthUri);
        if (!actions.open.current) return;
        setPending({ setup, reauthToken, qr });
      }
      if (!actions.open.current) return;
      setCode("");
      setPassword("");
    }, "two-factor");

  const label = enabled ? "Отключить 2FA" : pending ? "Подтвердить 2FA" : "Подключить 2FA";
  return (
    <form className="design-card security-card two-factor-card" onSubmit={(event) => submitted(event, send)}>
      <h3>
        Двухфакторная защита 2FA <small>{enabled ? "Включена" : "Отключена"}</small>
      </h3>
      <p>Дополнительный код при каждом входе</p>
      {pending ? (
        <div className="totp-setup">
          <img className="totp-qr" src={pending.qr} alt="QR для приложения-аутентификатора" />
          <div>
            <code className="totp-secret">{pending.setup.secret}</code>
            <p>Добавьте аккаунт в приложение и введите код. Настройка действует 10 минут.</p>
          </div>
        </div>
      ) : (
        <input
          type="password"
          required
          aria-label="Текущий пароль"
          placeholder="Текущий пароль"
          autoComplete="current-password"
          value={password}
          onChange={(event) => setPassword(event.target.value)}
        />
      )}
      {(pending || enabled) && <TwoFactorCodeInput value={code} onChange={setCode} />}
      <AccountMessages actions={actions} place="two-factor" />
      <button type="submit" className={enabled ? "danger-button bottom-button" : "purple-button bottom-button"}>
        {label}
      </button>
    </form>
  );
}

export function SupportCard({ details }: { details: AccountDetails | null }) {
  const link = details?.supportTelegram;
  return (
    <div className="design-card security-card support-card">
      <h3>Поддержка</h3>
      <p>Сообщите о проблеме или ошибке, мы постараемся помочь!</p>
      {isTelegramLink(link) && (
        <a className="telegram-button bottom-button" href={link} target="_blank" rel="noreferrer">
          Telegram <img src={telegramLogoUrl} alt="" />
        </a>
      )}
    </div>
  );
}
