import type { AccountOperationResult, PaymentGateways } from "../lib/apiTypes";

/** One payment method: `key` is sent as `gateway`, `name` is shown. */
export interface PaymentGateway {
  key: string;
  name: string;
}

export const MIN_COINS = 100;
export const MAX_COINS = 100_000;

/** Whether an amount of coins may be bought: a whole number from 100 to 100,000. */
export function isValidCoinAmount(coins: number): boolean {
  return Number.isInteger(coins) && coins >= MIN_COINS && coins <= MAX_COINS;
}

function firstText(entry: Record<string, unknown>, members: readonly string[]): string {
  for (const member of members) {
    const value = entry[member];
    if (value !== undefined && value !== null) return String(value);
  }
  return "";
}

/**
 * The payment methods, from a list of objects (key from `gateway`, `id` or `key`; name from
 * `name`, `label`, `gateway`, `id` or `key`) or from an object of flags (every true-like member,
 * named by its key), in the given order.
 */
export function normalizeGateways(gateways: PaymentGateways | null | undefined): PaymentGateway[] {
  if (Array.isArray(gateways)) {
    return gateways.map((entry) => {
      const record = entry && typeof entry === "object" ? (entry as Record<string, unknown>) : {};
      return {
        key: firstText(record, ["gateway", "id", "key"]),
        name: firstText(record, ["name", "label", "gateway", "id", "key"]),
      };
    });
  }
  if (!gateways || typeof gateways !== "object") return [];
  return Object.entries(gateways)
    .filter(([, enabled]) => Boolean(enabled))
    .map(([key]) => ({ key, name: key }));
}

export const NO_PAYMENT_LINK = "Не удалось получить ссылку на оплату.";

/** The payment page of a deposit answer: `paymentUrl`, else `redirectUrl`, else `url`; HTTPS only. */
export function paymentUrlFrom(answer: AccountOperationResult | null | undefined): string {
  const url = answer?.paymentUrl || answer?.redirectUrl || answer?.url;
  if (typeof url !== "string" || !url.startsWith("https://")) throw new Error(NO_PAYMENT_LINK);
  return url;
}

export const EASYDONATE_PICTURE = "/assets/4a7121f0247c751a8083dfab5461af121264df5c-D_XmozTo.png";
export const OTHER_GATEWAY_PICTURE = "/assets/60992b3be3ae4e032d0eb03dfa4491664525d787-C7EJeWHP.png";

/** The picture and the small line of a payment method. */
export function gatewayLook(key: string): { picture: string; line: string } {
  return key === "easydonate"
    ? { picture: EASYDONATE_PICTURE, line: "Россия" }
    : { picture: OTHER_GATEWAY_PICTURE, line: "СБП, Visa, Crypto, CS Skins" };
}
