import { describe, expect, it } from "vitest";
import {
  NO_PAYMENT_LINK,
  gatewayLook,
  isValidCoinAmount,
  normalizeGateways,
  paymentUrlFrom,
} from "./gateways";

describe("normalizeGateways", () => {
  it.each([
    {
      what: "an object of flags keeps the true-like members, named by their keys, in order",
      given: { yookassa: true, easydonate: false, crypto: 1, cards: "", sbp: "yes" },
      want: [
        { key: "yookassa", name: "yookassa" },
        { key: "crypto", name: "crypto" },
        { key: "sbp", name: "sbp" },
      ],
    },
    {
      what: "a list element with only id and label",
      given: [{ id: "sbp", label: "СБП" }],
      want: [{ key: "sbp", name: "СБП" }],
    },
    {
      what: "gateway wins over id and key; name over label",
      given: [{ key: "k", id: "i", gateway: "g", label: "L", name: "N" }],
      want: [{ key: "g", name: "N" }],
    },
    {
      what: "the name falls back to gateway, then id, then key",
      given: [{ gateway: "g" }, { id: "i" }, { key: "k" }],
      want: [
        { key: "g", name: "g" },
        { key: "i", name: "i" },
        { key: "k", name: "k" },
      ],
    },
    { what: "a list element without any member", given: [{}], want: [{ key: "", name: "" }] },
    { what: "an empty object", given: {}, want: [] },
  ])("$what", ({ given, want }) => {
    expect(normalizeGateways(given)).toEqual(want);
  });

  it("treats a missing member as no methods", () => {
    expect(normalizeGateways(undefined)).toEqual([]);
    expect(normalizeGateways(null)).toEqual([]);
  });
});

describe("paymentUrlFrom", () => {
  it.each([
    { what: "paymentUrl first", answer: { paymentUrl: "https://pay/a", url: "https://pay/c" }, want: "https://pay/a" },
    { what: "then redirectUrl", answer: { redirectUrl: "https://pay/b", url: "https://pay/c" }, want: "https://pay/b" },
    { what: "then url", answer: { url: "https://pay/c" }, want: "https://pay/c" },
    { what: "an empty paymentUrl falls through", answer: { paymentUrl: "", url: "https://pay/c" }, want: "https://pay/c" },
  ])("takes $what", ({ answer, want }) => {
    expect(paymentUrlFrom(answer)).toBe(want);
  });

  it.each([
    { what: "plain HTTP", answer: { paymentUrl: "http://pay.example/x" } },
    { what: "a chosen address in plain HTTP even with an HTTPS fallback", answer: { paymentUrl: "http://a", url: "https://b" } },
    { what: "an upper-case scheme", answer: { url: "HTTPS://pay.example" } },
    { what: "a script address", answer: { url: "javascript:alert(1)" } },
    { what: "no address", answer: { message: "ok" } },
    { what: "an empty answer", answer: null },
  ])("refuses $what", ({ answer }) => {
    expect(() => paymentUrlFrom(answer)).toThrow(NO_PAYMENT_LINK);
  });
});

describe("isValidCoinAmount", () => {
  it.each([
    [99, false],
    [100, true],
    [100.5, false],
    [5000, true],
    [100000, true],
    [100001, false],
    [Number.NaN, false],
  ])("%s coins → %s", (coins, want) => {
    expect(isValidCoinAmount(coins)).toBe(want);
  });
});

describe("gatewayLook", () => {
  it("gives the regional method its own picture and line, and every other one the shared look", () => {
    expect(gatewayLook("easydonate")).toEqual({
      picture: "/assets/4a7121f0247c751a8083dfab5461af121264df5c-D_XmozTo.png",
      line: "Россия",
    });
    expect(gatewayLook("EasyDonate").line).toBe("СБП, Visa, Crypto, CS Skins");
  });
});
