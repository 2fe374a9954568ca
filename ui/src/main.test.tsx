// @vitest-environment jsdom
// The page's entry installs the document-wide behaviours before the first screen renders.
import { expect, it, vi } from "vitest";

const installed = vi.hoisted(() => ({ focusReveal: [] as unknown[][] }));

vi.mock("./lib/revealFocus", async (original) => ({
  ...(await original<typeof import("./lib/revealFocus")>()),
  installFocusReveal: (...args: unknown[]) => {
    installed.focusReveal.push(args);
    return () => undefined;
  },
}));
vi.mock("./app/AppRoot", () => ({ AppRoot: () => null }));

it("installs the keyboard focus reveal on the page's document, once", async () => {
  await import("./main");
  expect(installed.focusReveal).toEqual([[]]);
});
