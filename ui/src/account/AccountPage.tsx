import { Crown, Shirt } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import type { AccountDetails, AccountUser, HdCharacterSettings, SkinModel } from "../lib/apiTypes";
import { errorText } from "../lib/errors";
import { PaymentOverlay } from "../payment/PaymentOverlay";
import { HD_CHECKS, HD_SLIDERS, hdSettingsFromUser } from "./hdSettings";
import { randomUuid } from "./randomUuid";
import { readPngAsBase64 } from "./readPngAsBase64";
import { EmailCard, PasswordCard, SupportCard, TwoFactorCard } from "./SecurityCards";
import { SkinPreview } from "./SkinPreview";
import { TransactionHistory } from "./TransactionHistory";
import { UploadField } from "./UploadField";
import { AccountMessages } from "./AccountMessages";
import { type AccountActions, useAccountActions } from "./useAccountActions";
import { formatMonths } from "../lib/format";

export interface AccountPageProps {
  user: AccountUser;
  /** Replaces the launcher screen's user. */
  onUserChange: (user: AccountUser) => void;
  /** The player has been signed out. */
  onSignOut: () => void;
  /** Back to the servers. */
  onClose: () => void;
  /** Above 0: open the payment overlay (the balance button was pressed). */
  paymentRequests?: number;
  /** The overlay has been opened; resets the requests to 0. */
  onPaymentOpened: () => void;
}

const MODEL_NAMES: ReadonlyArray<[SkinModel, string]> = [
  ["classic", "Классический"],
  ["slim", "Тонкий"],
];

/** The HD subscription length that the page starts with when it is offered. */
export const DEFAULT_HD_MONTHS = 6;

/**
 * The HD subscription length: the player's choice while it is offered, else six months when
 * offered, else the first plan (the page never sends a length it shows no plan for); six months
 * when no plan is offered at all.
 */
export function effectiveMonths(chosen: number | null, plans: ReadonlyArray<{ months: number }>): number {
  const offered = (months: number | null): months is number =>
    months !== null && plans.some((plan) => plan.months === months);
  if (offered(chosen)) return chosen;
  if (offered(DEFAULT_HD_MONTHS)) return DEFAULT_HD_MONTHS;
  return plans[0]?.months ?? DEFAULT_HD_MONTHS;
}

export function AccountPage({
  user,
  onUserChange,
  onSignOut,
  onClose,
  paymentRequests = 0,
  onPaymentOpened,
}: AccountPageProps) {
  const actions = useAccountActions(onUserChange);
  const { details, busy } = actions;
  const [paymentOpen, setPaymentOpen] = useState(false);
  // Taken once from the user the page opened with.
  const [hdSettings, setHdSettings] = useState<HdCharacterSettings>(() => hdSettingsFromUser(user));

  useEffect(() => {
    actions.reloadAccountDetails().catch((reason: unknown) => {
      if (actions.open.current) actions.setError(errorText(reason));
    });
    // Once, when the page is created.
  }, []);

  const paymentOpened = useRef(onPaymentOpened);
  paymentOpened.current = onPaymentOpened;
  useEffect(() => {
    if (paymentRequests > 0) {
      setPaymentOpen(true);
      paymentOpened.current();
    }
  }, [paymentRequests]);

  return (
    <section className="account-page">
      <div className="account-page-heading">
        <h1>Личный кабинет</h1>
        <button type="button" className="account-back" onClick={onClose}>
          ← К серверам
        </button>
      </div>
      <AccountMessages actions={actions} place="page" />
      <fieldset className="account-fields" disabled={busy || !details}>
        <div className="appearance-grid">
          <AppearanceCard user={user} details={details} actions={actions} hdSettings={hdSettings} />
          <div className="design-card character-card">
            <span className="character-greeting">Добро пожаловать</span>
            <strong className="character-name" title={user.username}>
              {user.username}
            </strong>
            <SkinPreview user={user} />
          </div>
          <HdCard user={user} details={details} actions={actions} settings={hdSettings} onSettings={setHdSettings} />
        </div>
        <h2 className="security-heading">Аккаунт и безопасность</h2>
        <div className="security-grid">
          <EmailCard user={user} actions={actions} />
          <PasswordCard user={user} actions={actions} onSignOut={onSignOut} />
          <TwoFactorCard user={user} actions={actions} />
          <SupportCard details={details} />
        </div>
        <h2 className="history-heading">История операций</h2>
        <div className="design-card history">
          <TransactionHistory transactions={details?.transactions ?? []} />
        </div>
      </fieldset>
      {paymentOpen && details && <PaymentOverlay details={details} onClose={() => setPaymentOpen(false)} />}
    </section>
  );
}

interface CardProps {
  user: AccountUser;
  details: AccountDetails | null;
  actions: AccountActions;
}

function AppearanceCard({ user, details, actions, hdSettings }: CardProps & { hdSettings: HdCharacterSettings }) {
  const [model, setModel] = useState<SkinModel>(user.skinModel ?? "classic");
  const [skinFile, setSkinFile] = useState<File | null>(null);
  const [capeFile, setCapeFile] = useState<File | null>(null);
  const capeEligible = details?.capeEligible ?? false;
  const capeBadge = capeEligible ? "ДОСТУПЕН" : `От ${details?.capeThreshold ?? 500} VC или с HD`;

  const apply = () =>
    actions.runBusy(async () => {
      if (skinFile) {
        await actions.runAccountOperation("skin", { data: await readPngAsBase64(skinFile), model });
      } else {
        await actions.runAccountOperation("model", { model });
      }
      if (capeFile) await actions.runAccountOperation("cape", { data: await readPngAsBase64(capeFile) });
      if (!actions.open.current) return;
      setSkinFile(null);
      setCapeFile(null);
      if (user.hdSkinEnabled) await actions.runAccountOperation("hd-character", { ...hdSettings });
      await actions.reloadAccountDetails();
    });

  return (
    <div className="design-card appearance">
      <h3>
        <Shirt size={16} aria-hidden="true" /> Внешний вид
      </h3>
      <UploadField title="Скин Minecraft" buttonText="Выбрать PNG-Скин" file={skinFile} onFile={setSkinFile} />
      <div className="model-choice" role="radiogroup" aria-label="Модель рук">
        {MODEL_NAMES.map(([value, name]) => (
          <label key={value} className={model === value ? "model-option active" : "model-option"}>
            <input
              type="radio"
              name="skin-model"
              value={value}
              checked={model === value}
              onChange={() => setModel(value)}
            />
            {name}
          </label>
        ))}
      </div>
      <UploadField
        title="Плащ Minecraft"
        buttonText="Выбрать PNG-Плащ"
        file={capeFile}
        onFile={setCapeFile}
        disabled={!capeEligible}
        badge={capeBadge}
      />
      <button type="button" className="purple-button bottom-button" onClick={() => void apply()}>
        Применить
      </button>
    </div>
  );
}

interface HdCardProps extends CardProps {
  settings: HdCharacterSettings;
  onSettings: (change: (current: HdCharacterSettings) => HdCharacterSettings) => void;
}

function HdCard({ user, details, actions, settings, onSettings }: HdCardProps) {
  const [chosenMonths, setChosenMonths] = useState<number | null>(null);
  const [purchaseId, setPurchaseId] = useState(randomUuid);
  const plans = details?.hdPlans ?? [];
  const months = effectiveMonths(chosenMonths, plans);
  const subscriber = user.hdSkinEnabled;
  const change = <K extends keyof HdCharacterSettings>(key: K, value: HdCharacterSettings[K]) =>
    onSettings((current) => ({ ...current, [key]: value }));

  const purchase = () =>
    actions.runBusy(async () => {
      await actions.runAccountOperation("hd-subscription", { months, requestId: purchaseId });
      if (!actions.open.current) return;
      setPurchaseId(randomUuid());
      await actions.reloadAccountDetails();
    });

  return (
    <div className="design-card hd-card">
      <h3>
        <Crown size={16} aria-hidden="true" /> HD-Скины
      </h3>
      <p>Текстуры повышенного разрешения, HD-плащ и включение женской модели</p>
      <div className="inline-controls">
        <select
          aria-label="Срок подписки"
          value={months}
          onChange={(event) => {
            setChosenMonths(Number(event.target.value));
            setPurchaseId(randomUuid());
          }}
        >
          {plans.map((plan) => (
            <option key={plan.months} value={plan.months}>
              {formatMonths(plan.months)}
            </option>
          ))}
        </select>
        <button type="button" className="purple-button" onClick={() => void purchase()}>
          Продлить
        </button>
      </div>
      <label className="check-row">
        <input
          type="checkbox"
          checked={settings.enabled}
          disabled={!subscriber}
          onChange={(event) => change("enabled", event.target.checked)}
        />
        Женская модель
      </label>
      {HD_SLIDERS.map((slider) => (
        <label key={slider.key} className="slider-row">
          <span>{slider.label}</span>
          <input
            type="range"
            min={slider.min}
            max={slider.max}
            step={0.01}
            value={settings[slider.key]}
            disabled={!subscriber}
            onChange={(event) => change(slider.key, Number(event.target.value))}
          />
        </label>
      ))}
      {HD_CHECKS.map((check) => (
        <label key={check.key} className="check-row">
          <input
            type="checkbox"
            checked={settings[check.key]}
            disabled={!subscriber}
            onChange={(event) => change(check.key, event.target.checked)}
          />
          {check.label}
        </label>
      ))}
      {subscriber ? (
        <p className="active-subscription">
          Подписка активна
          {user.hdSubscriptionExpiresAt
            ? ` до ${new Date(user.hdSubscriptionExpiresAt).toLocaleDateString("ru-RU")}`
            : ""}
        </p>
      ) : (
        <p className="inactive-subscription">Подписка не активна</p>
      )}
    </div>
  );
}
