import { useState, type FormEvent, type ReactNode } from "react";
import { apiClient, MISSING_TOKENS_TEXT } from "../lib/apiClient";
import type { AccountUser, TokenResponse, TwoFactorChallenge } from "../lib/apiTypes";
import { errorText } from "../lib/errors";
import { communitySitePage } from "../lib/site";
import { assetPaths, passwordEyeUrl } from "../theme/pictures";

export type AuthMode = "identity" | "password" | "register" | "totp";

export interface AuthScreenProps {
  /** Receives the signed-in user; the host then replaces this screen. */
  onSignIn: (user: AccountUser) => void;
  titleBar: ReactNode;
  /** Shown in the error line until the player acts. */
  initialError?: string;
}

export const PASSWORD_MISMATCH_TEXT = "Пароли не совпадают.";

const HEADINGS: Record<AuthMode, string> = {
  identity: "Вход в систему",
  password: "Вход в систему",
  register: "Регистрация",
  totp: "Двухфакторная защита",
};

function isTokenAnswer(answer: unknown): answer is TokenResponse {
  return !!answer && typeof answer === "object" && "accessToken" in answer;
}

function isChallenge(answer: unknown): answer is TwoFactorChallenge {
  return !!answer && typeof answer === "object" && "requiresTwoFactor" in answer;
}

interface EyeProps {
  label: string;
  onToggle: () => void;
}

function PasswordEye({ label, onToggle }: EyeProps) {
  return (
    <button type="button" className="password-eye" aria-label={label} onClick={onToggle}>
      <img src={passwordEyeUrl} alt="" draggable={false} />
    </button>
  );
}

/** Sign-in with a login or e-mail and a password, the two-factor code step, and registration. */
export function AuthScreen({ onSignIn, titleBar, initialError = "" }: AuthScreenProps) {
  const [mode, setMode] = useState<AuthMode>("identity");
  const [identity, setIdentity] = useState("");
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [repeatedPassword, setRepeatedPassword] = useState("");
  const [passwordShown, setPasswordShown] = useState(false);
  const [termsAccepted, setTermsAccepted] = useState(false);
  const [privacyAccepted, setPrivacyAccepted] = useState(false);
  const [ticket, setTicket] = useState("");
  const [code, setCode] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(initialError);
  const registering = mode === "register";
  const passwordType = passwordShown ? "text" : "password";
  const togglePasswords = () => setPasswordShown((shown) => !shown);

  const switchMode = () => {
    setMode((current) => (current === "identity" ? "register" : "identity"));
    setError("");
    setPassword("");
    setRepeatedPassword("");
    setCode("");
    setTicket("");
  };

  const submit = async (event: FormEvent<HTMLFormElement>) => {
    event.preventDefault();
    if (busy) return;
    setError("");
    if (mode === "identity") {
      setMode("password");
      return;
    }
    setBusy(true);
    try {
      if (mode === "register") {
        if (password !== repeatedPassword) {
          setError(PASSWORD_MISMATCH_TEXT);
          return;
        }
        const session = await apiClient.register({
          username: identity,
          email,
          password,
          terms: termsAccepted,
          privacy: privacyAccepted,
        });
        onSignIn(session.user);
      } else if (mode === "totp") {
        const session = await apiClient.verifyTwoFactor(ticket, code);
        onSignIn(session.user);
      } else {
        const answer = await apiClient.login(identity, password);
        // Only an answer with the session's tokens signs anyone in.
        if (isTokenAnswer(answer)) onSignIn(answer.user);
        else if (isChallenge(answer)) {
          setTicket(answer.ticket);
          setPassword("");
          setMode("totp");
        } else setError(MISSING_TOKENS_TEXT);
      }
    } catch (reason) {
      setError(errorText(reason));
    } finally {
      setBusy(false);
    }
  };

  return (
    <div className={registering ? "design-auth is-registration" : "design-auth"}>
      {titleBar}
      <form className={registering ? "registration" : undefined} onSubmit={(event) => void submit(event)}>
        <h1>{HEADINGS[mode]}</h1>
        {mode !== "totp" && (
          <label className="identity-field">
            <span>Ваш логин</span>
            <img className="input-block-icon" src={assetPaths.loginFieldIcon} alt="" draggable={false} />
            <input
              name="identity"
              type="text"
              required
              maxLength={registering ? 16 : 254}
              pattern={registering ? "[A-Za-z0-9_]{3,16}" : undefined}
              autoComplete="username"
              readOnly={mode === "password"}
              value={identity}
              onChange={(event) => setIdentity(event.target.value)}
            />
          </label>
        )}
        {registering && (
          <label>
            <span>Ваша почта</span>
            <input
              name="email"
              type="email"
              required
              maxLength={254}
              autoComplete="email"
              value={email}
              onChange={(event) => setEmail(event.target.value)}
            />
          </label>
        )}
        {(mode === "password" || registering) && (
          <label className="password-field">
            <span>Ваш пароль</span>
            <input
              name="password"
              type={passwordType}
              required
              minLength={registering ? 12 : 1}
              maxLength={128}
              autoComplete={registering ? "new-password" : "current-password"}
              // Mounted as the identity step ends, so the player types the password at once.
              autoFocus={mode === "password"}
              value={password}
              onChange={(event) => setPassword(event.target.value)}
            />
            <PasswordEye label="Показать или скрыть пароль" onToggle={togglePasswords} />
          </label>
        )}
        {registering && (
          <>
            <label className="password-field">
              <span>Повторите ваш пароль</span>
              <input
                name="repeated-password"
                type={passwordType}
                required
                minLength={12}
                maxLength={128}
                autoComplete="new-password"
                value={repeatedPassword}
                onChange={(event) => setRepeatedPassword(event.target.value)}
              />
              <PasswordEye label="Показать или скрыть повтор пароля" onToggle={togglePasswords} />
            </label>
            <label className="agreement">
              <input
                name="terms"
                type="checkbox"
                required
                checked={termsAccepted}
                onChange={(event) => setTermsAccepted(event.target.checked)}
              />
              <span>
                Я принимаю{" "}
                <a href={communitySitePage("/oferta")} target="_blank" rel="noreferrer">
                  пользовательское соглашение
                </a>
              </span>
            </label>
            <label className="agreement">
              <input
                name="privacy"
                type="checkbox"
                required
                checked={privacyAccepted}
                onChange={(event) => setPrivacyAccepted(event.target.checked)}
              />
              <span>
                Я согласен с{" "}
                <a href={communitySitePage("/privacy")} target="_blank" rel="noreferrer">
                  политикой конфиденциальности
                </a>
              </span>
            </label>
          </>
        )}
        {mode === "totp" && (
          <label>
            <span>Код из приложения</span>
            <input
              name="code"
              // Mounted only in the code step, so it takes the focus as the step appears.
              autoFocus
              type="text"
              inputMode="numeric"
              required
              pattern="[0-9]{6}"
              maxLength={6}
              autoComplete="one-time-code"
              value={code}
              onChange={(event) => setCode(event.target.value.replace(/\D/g, ""))}
            />
          </label>
        )}
        {error !== "" && (
          // In the Tab order, so that the keys can scroll a long text in its box.
          <div className="design-error auth-feedback" role="alert" tabIndex={0}>
            {error}
          </div>
        )}
        <button type="submit" className="purple-button" disabled={busy}>
          {busy ? "Проверяем…" : "Продолжить"}
        </button>
        {mode === "password" && (
          <a href={communitySitePage("/forgot-password")} target="_blank" rel="noreferrer">
            Я забыл пароль
          </a>
        )}
      </form>
      <div className="auth-city" style={{ backgroundImage: `url("${assetPaths.authCity}")` }}>
        <h2>
          Погрузись в сеть
          <br />
          неоновых миров
        </h2>
      </div>
      <button type="button" className="auth-switch" disabled={busy} onClick={switchMode}>
        {mode === "identity" ? "У меня нет аккаунта" : "Вернуться ко входу"}
      </button>
    </div>
  );
}
