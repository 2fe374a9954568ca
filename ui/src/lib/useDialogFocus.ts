// Keeps the keyboard inside an open dialog: focus moves into it, Tab and Shift+Tab wrap inside
// it, everything else on the page is inert (neither focusable nor clickable), Escape runs the
// dialog's own cancel action, and focus goes back to what opened it when it closes.
import { useEffect, useRef, type RefObject } from "react";

const FOCUSABLE =
  "a[href], button:not([disabled]), input:not([disabled]):not([type=hidden]), select:not([disabled]), " +
  "textarea:not([disabled]), [tabindex]:not([tabindex='-1'])";

/** The elements of `root` that Tab reaches, in document order. */
export function tabbableIn(root: HTMLElement): HTMLElement[] {
  return [...root.querySelectorAll<HTMLElement>(FOCUSABLE)].filter(
    (element) => element.tabIndex >= 0 && !element.closest("[inert], [hidden]"),
  );
}

export interface DialogFocusOptions {
  /** Escape: the dialog's cancel action. */
  onEscape: () => void;
  /** Elements outside the dialog that stay usable by pointer (the title bar above an overlay). */
  keepUsable?: string;
}

/**
 * Makes the element of `dialog` a modal dialog while the calling component is mounted. The
 * element itself needs tabIndex -1: it takes the focus on opening.
 */
export function useDialogFocus(dialog: RefObject<HTMLElement | null>, { onEscape, keepUsable }: DialogFocusOptions) {
  const escape = useRef(onEscape);
  escape.current = onEscape;
  // The opener is taken on the first render, before the dialog is in the document: WebKitGTK
  // blurs an opener that the open dialog hides (the header behind the payment overlay) before
  // any effect runs.
  const opener = useRef<HTMLElement | null | undefined>(undefined);
  if (opener.current === undefined) {
    opener.current = document.activeElement instanceof HTMLElement ? document.activeElement : null;
  }

  useEffect(() => {
    const root = dialog.current;
    if (!root) return;

    // Every sibling of the dialog and of each of its ancestors up to the body becomes inert.
    const madeInert: HTMLElement[] = [];
    for (let node: HTMLElement | null = root; node && node !== document.body; node = node.parentElement) {
      for (const sibling of node.parentElement?.children ?? []) {
        if (sibling === node || !(sibling instanceof HTMLElement) || sibling.hasAttribute("inert")) continue;
        if (keepUsable && sibling.matches(keepUsable)) continue;
        sibling.setAttribute("inert", "");
        madeInert.push(sibling);
      }
    }
    root.focus({ preventScroll: true });

    const onKeyDown = (event: KeyboardEvent) => {
      if (event.key === "Escape") {
        event.preventDefault();
        event.stopPropagation();
        escape.current();
        return;
      }
      // WebKitGTK names Shift+Tab's key (ISO_Left_Tab) "Unidentified"; its code is still "Tab".
      if (event.key !== "Tab" && event.code !== "Tab") return;
      const tabbable = tabbableIn(root);
      const first = tabbable[0];
      const last = tabbable[tabbable.length - 1];
      if (!first || !last) {
        event.preventDefault();
        root.focus();
        return;
      }
      const active = document.activeElement;
      const inside = active instanceof Node && root.contains(active) && active !== root;
      if (event.shiftKey && (!inside || active === first)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (!inside || active === last)) {
        event.preventDefault();
        first.focus();
      }
    };
    // Where `inert` is not supported, focus that lands outside anyway is brought back.
    const onFocusIn = (event: FocusEvent) => {
      if (event.target instanceof Node && !root.contains(event.target)) root.focus({ preventScroll: true });
    };
    document.addEventListener("keydown", onKeyDown, true);
    document.addEventListener("focusin", onFocusIn);
    return () => {
      document.removeEventListener("keydown", onKeyDown, true);
      document.removeEventListener("focusin", onFocusIn);
      for (const element of madeInert) element.removeAttribute("inert");
      const back = opener.current;
      if (back?.isConnected) back.focus({ preventScroll: true });
    };
  }, [dialog, keepUsable]);
}
