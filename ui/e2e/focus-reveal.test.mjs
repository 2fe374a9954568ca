// Keyboard focus in the screens and dialogs that scroll, in Chromium at the window's size: every
// control that Tab or Shift+Tab reaches lies whole inside each box that scrolls around it, inside
// the window, and is not covered by anything drawn over it (a sticky close button, a fixed heading).
import assert from "node:assert/strict";
import { after, test } from "node:test";
import { closeAll } from "./harness.mjs";
import { openAccount, steve } from "./accountWorld.mjs";
import { manifest, openLauncher } from "./launcherWorld.mjs";

after(closeAll);

// In the page: where the focused control is cut or covered, or null when it is shown whole.
function focusedShownWhole() {
  const element = document.activeElement;
  if (!element || element === document.body) return null;
  const name = element.getAttribute("aria-label") || element.textContent.trim().slice(0, 30) || element.tagName;
  const box = element.getBoundingClientRect();
  const faults = [];
  const inside = (area, what) => {
    if (box.top < area.top - 0.5 || box.bottom > area.bottom + 0.5 || box.left < area.left - 0.5 || box.right > area.right + 0.5)
      faults.push(`${what} shows ${[area.top, area.bottom].map(Math.round)} of ${[box.top, box.bottom].map(Math.round)}`);
  };
  inside({ top: 0, left: 0, bottom: innerHeight, right: innerWidth }, "the window");
  if (getComputedStyle(element).position !== "fixed") {
    for (let scroller = element.parentElement; scroller; scroller = scroller.parentElement) {
      const style = getComputedStyle(scroller);
      const scrolls = /auto|scroll/.test(style.overflowY + style.overflowX);
      if (scrolls && (scroller.scrollHeight > scroller.clientHeight || scroller.scrollWidth > scroller.clientWidth)) {
        const outer = scroller.getBoundingClientRect();
        const top = outer.top + scroller.clientTop;
        const left = outer.left + scroller.clientLeft;
        inside({ top, left, bottom: top + scroller.clientHeight, right: left + scroller.clientWidth }, scroller.className);
      }
      if (style.position === "fixed") break;
    }
  }
  // Three points down the middle of the control, 2 px inside its edges, hit the control itself
  // (or the label that it lies in, which draws a hidden radio button).
  const x = box.left + box.width / 2;
  for (const y of [box.top + 2, box.top + box.height / 2, box.bottom - 2]) {
    const hit = document.elementFromPoint(x, y);
    if (hit && !element.contains(hit) && !hit.contains(element)) faults.push(`covered at y ${Math.round(y)} by ${hit.className || hit.tagName}`);
  }
  return faults.length ? `${name}: ${faults.join("; ")}` : null;
}

/** Presses `key` up to `count` times while `within` holds the focus; answers the faults seen. */
async function tabThrough(page, key, count, within) {
  const faults = [];
  let reached = 0;
  for (let i = 0; i < count; i++) {
    await page.keyboard.press(key);
    const inScope = await page.evaluate((css) => document.querySelector(css)?.contains(document.activeElement), within);
    if (!inScope) break;
    reached++;
    // The page may settle the position in the frame after the focus moved.
    await page.waitForFunction(`(${focusedShownWhole})() === null`, null, { timeout: 2_000 }).catch(() => undefined);
    const fault = await page.evaluate(focusedShownWhole);
    if (fault) faults.push(fault);
  }
  return { reached, faults };
}

const manyAddons = {
  ...manifest,
  manifest: {
    ...manifest.manifest,
    files: Array.from({ length: 9 }, (_, i) => ({ path: `mods/addon-${i}.jar`, policy: "optional", type: "mod" })),
  },
};

const cases = [
  {
    name: "the account page, all its fields shown",
    open: async () => {
      const page = await openAccount({ user: { ...steve, twoFactorEnabled: true } });
      await page.locator(".account-back").focus();
      return page;
    },
    scope: ".account-page",
    minimum: 25,
  },
  {
    name: "the payment overlay",
    open: async () => {
      const page = await openAccount({ payment: true });
      await page.locator(".payment-panel .payment-gateways button").first().waitFor();
      return page;
    },
    scope: ".payment-panel",
    minimum: 5,
  },
  {
    name: "the settings panel, general tab",
    open: async () => {
      const page = await openLauncher();
      await page.getByRole("button", { name: /НАСТРОЙКИ/ }).click();
      await page.locator(".modal .settings-body").waitFor();
      return page;
    },
    scope: ".modal",
    minimum: 10,
  },
  {
    name: "the settings panel, add-ons tab with more add-ons than it shows",
    open: async () => {
      const page = await openLauncher({ api: { "GET /api/v1/profiles/fabric-main/manifest": manyAddons } });
      await page.getByRole("button", { name: /НАСТРОЙКИ/ }).click();
      await page.locator(".settings-tabs button span", { hasText: "9" }).waitFor();
      await page.getByRole("button", { name: /Дополнения/ }).click();
      await page.locator(".addon-card").first().waitFor();
      return page;
    },
    scope: ".modal",
    minimum: 12,
  },
];

for (const { name, open, scope, minimum } of cases) {
  test(`Tab and Shift+Tab show each control whole: ${name}`, async () => {
    const page = await open();
    const forward = await tabThrough(page, "Tab", 60, scope);
    const backward = await tabThrough(page, "Shift+Tab", 60, scope);
    assert.ok(forward.reached >= minimum, `Tab reached only ${forward.reached} controls`);
    assert.ok(backward.reached >= minimum, `Shift+Tab reached only ${backward.reached} controls`);
    assert.deepEqual([...forward.faults, ...backward.faults], []);
    await page.context().close();
  });
}
