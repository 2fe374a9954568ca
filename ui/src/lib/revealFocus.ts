// Brings a control that takes the focus by keyboard whole into view inside every box that scrolls
// around it. The web view of the desktop shell only reveals a text field's caret, which can leave
// the field cut at the edge of its scrolling box.

const length = (value: string | undefined) => Number.parseFloat(value ?? "") || 0;

interface Area {
  top: number;
  bottom: number;
  left: number;
  right: number;
}

/**
 * The part of `box` that shows its content to `target`, less its scroll padding and less what a
 * sticky child of the box (a close button) covers when stuck to its top or bottom edge, where it
 * stands across the target's width.
 */
function visibleArea(box: HTMLElement, element: Element, target: Area): Area {
  const outer = box.getBoundingClientRect();
  const style = getComputedStyle(box);
  const inner = {
    top: outer.top + box.clientTop,
    bottom: outer.top + box.clientTop + box.clientHeight,
    left: outer.left + box.clientLeft,
    right: outer.left + box.clientLeft + box.clientWidth,
  };
  const area = {
    top: inner.top + length(style.scrollPaddingTop),
    bottom: inner.bottom - length(style.scrollPaddingBottom),
    left: inner.left + length(style.scrollPaddingLeft),
    right: inner.right - length(style.scrollPaddingRight),
  };
  for (const child of box.children) {
    if (child.contains(element)) continue;
    const childStyle = getComputedStyle(child);
    if (childStyle.position !== "sticky") continue;
    const stuck = child.getBoundingClientRect();
    if (stuck.right <= target.left || stuck.left >= target.right) continue;
    // Where it stands once stuck, whatever the scroll position now.
    if (childStyle.top !== "auto" && childStyle.top !== "") {
      area.top = Math.max(area.top, inner.top + length(childStyle.top) + stuck.height);
    } else if (childStyle.bottom !== "auto" && childStyle.bottom !== "") {
      area.bottom = Math.min(area.bottom, inner.bottom - length(childStyle.bottom) - stuck.height);
    }
  }
  return area;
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
function targetArea(element: Element): Area {
  const box = element.getBoundingClientRect();
  const style = getComputedStyle(element);
  return {
    top: box.top - length(style.scrollMarginTop),
    bottom: box.bottom + length(style.scrollMarginBottom),
    left: box.left - length(style.scrollMarginLeft),
    right: box.right + length(style.scrollMarginRight),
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
      const area = visibleArea(box, element, target);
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
