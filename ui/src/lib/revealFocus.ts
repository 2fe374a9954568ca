// Brings a control that takes the focus by keyboard whole into view inside every box that scrolls
// around it. The web view of the desktop shell only reveals a text field's caret, which can leave
// the field cut at the edge of its scrolling box.

/** The part of `box` that shows its content, less its scroll padding. */
function visibleArea(box: HTMLElement) {
  const outer = box.getBoundingClientRect();
  const style = getComputedStyle(box);
  const padding = (value: string) => Number.parseFloat(value) || 0;
  const top = outer.top + box.clientTop + padding(style.scrollPaddingTop);
  const left = outer.left + box.clientLeft + padding(style.scrollPaddingLeft);
  return {
    top,
    left,
    bottom: outer.top + box.clientTop + box.clientHeight - padding(style.scrollPaddingBottom),
    right: outer.left + box.clientLeft + box.clientWidth - padding(style.scrollPaddingRight),
  };
}

/**
 * How far to scroll so that the span [start, end] lies inside [low, high]: 0 when it does; when
 * it is longer than the area, its start is shown.
 */
function scrollNeeded(start: number, end: number, low: number, high: number): number {
  if (start < low) return start - low;
  if (end > high) return Math.min(end - high, start - low);
  return 0;
}

function scrollsOn(overflow: string): boolean {
  return overflow === "auto" || overflow === "scroll";
}

/** The box of `element` with its scroll margin (room for its focus ring). */
function targetArea(element: Element) {
  const box = element.getBoundingClientRect();
  const style = getComputedStyle(element);
  const margin = (value: string) => Number.parseFloat(value) || 0;
  return {
    top: box.top - margin(style.scrollMarginTop),
    bottom: box.bottom + margin(style.scrollMarginBottom),
    left: box.left - margin(style.scrollMarginLeft),
    right: box.right + margin(style.scrollMarginRight),
  };
}

/**
 * Scrolls each scrolling ancestor of `element`, innermost first, so that the element's box lies
 * inside it. A box stops at a fixed ancestor: the boxes around that one do not move it.
 */
export function revealWhole(element: Element) {
  if (getComputedStyle(element).position === "fixed") return;
  for (let box = element.parentElement; box; box = box.parentElement) {
    const style = getComputedStyle(box);
    const vertical = scrollsOn(style.overflowY) && box.scrollHeight > box.clientHeight;
    const sideways = scrollsOn(style.overflowX) && box.scrollWidth > box.clientWidth;
    if (vertical || sideways) {
      // Measured anew in each box: scrolling an inner box moves the element.
      const target = targetArea(element);
      const area = visibleArea(box);
      if (vertical) box.scrollTop += scrollNeeded(target.top, target.bottom, area.top, area.bottom);
      if (sideways) box.scrollLeft += scrollNeeded(target.left, target.right, area.left, area.right);
    }
    if (style.position === "fixed") return;
  }
}

/**
 * From now on, a control that takes the focus while the keyboard is in use comes whole into view.
 * Focus that follows a pointer press is left where it is, so that a press never moves what is
 * under the pointer. Answers the function that stops it.
 */
export function installFocusReveal(root: Document = document): () => void {
  let pointer = false;
  const onPointerDown = () => {
    pointer = true;
  };
  const onKeyDown = () => {
    pointer = false;
  };
  const onFocusIn = (event: FocusEvent) => {
    if (pointer || !(event.target instanceof Element)) return;
    const element = event.target;
    revealWhole(element);
    // The web view reveals the focused element itself after this event; settle after it too.
    requestAnimationFrame(() => {
      if (root.activeElement === element) revealWhole(element);
    });
  };
  root.addEventListener("pointerdown", onPointerDown, true);
  root.addEventListener("keydown", onKeyDown, true);
  root.addEventListener("focusin", onFocusIn);
  return () => {
    root.removeEventListener("pointerdown", onPointerDown, true);
    root.removeEventListener("keydown", onKeyDown, true);
    root.removeEventListener("focusin", onFocusIn);
  };
}
