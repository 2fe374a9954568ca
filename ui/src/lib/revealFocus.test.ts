// @vitest-environment jsdom
// The focus reveal's geometry, on boxes whose rectangles are given: jsdom lays nothing out, and a
// browser that reveals a focused control by itself would hide a reveal that is wrong or missing.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { installFocusReveal } from "./revealFocus";

type Style = Partial<Record<keyof CSSStyleDeclaration, string>>;

interface Placed {
  /** The position in the content of its scrolling box (or in the window, for a box itself). */
  top: number;
  left: number;
  height: number;
  width: number;
}

const styles = new Map<Element, Style>();
let frames: FrameRequestCallback[] = [];

/**
 * A scrolling box at `place` in the window, `content` tall and wide, with scroll offsets that it
 * keeps; its children are placed in its content and move as it scrolls.
 */
function scrollBox(place: Placed, content: { height: number; width: number }, style: Style, parent: HTMLElement = document.body) {
  const box = document.createElement("div");
  parent.append(box);
  styles.set(box, { overflowY: "auto", overflowX: "hidden", ...style });
  let scrollTop = 0;
  let scrollLeft = 0;
  const origin = () => {
    const outer = parent === document.body ? { top: 0, left: 0 } : parent.getBoundingClientRect();
    const shift = parent === document.body ? { top: 0, left: 0 } : { top: parent.scrollTop, left: parent.scrollLeft };
    return { top: outer.top + place.top - shift.top, left: outer.left + place.left - shift.left };
  };
  Object.defineProperties(box, {
    clientHeight: { value: place.height },
    clientWidth: { value: place.width },
    scrollHeight: { value: content.height },
    scrollWidth: { value: content.width },
    scrollTop: {
      get: () => scrollTop,
      set: (value: number) => (scrollTop = Math.max(0, Math.min(value, content.height - place.height))),
    },
    scrollLeft: {
      get: () => scrollLeft,
      set: (value: number) => (scrollLeft = Math.max(0, Math.min(value, content.width - place.width))),
    },
  });
  box.getBoundingClientRect = () => {
    const { top, left } = origin();
    return DOMRect.fromRect({ x: left, y: top, width: place.width, height: place.height });
  };
  return box;
}

/** A focusable control at `place` in the content of `box`. */
function control(box: HTMLElement, place: Placed, style: Style = {}) {
  const button = document.createElement("button");
  box.append(button);
  styles.set(button, style);
  button.getBoundingClientRect = () => {
    const outer = box.getBoundingClientRect();
    return DOMRect.fromRect({
      x: outer.left + place.left - box.scrollLeft,
      y: outer.top + place.top - box.scrollTop,
      width: place.width,
      height: place.height,
    });
  };
  return button;
}

/** A child of `box` stuck at `place` in the window (a close button), whatever the box's scroll. */
function stuckChild(box: HTMLElement, place: Placed, style: Style) {
  const child = document.createElement("button");
  box.prepend(child);
  styles.set(child, { position: "sticky", ...style });
  child.getBoundingClientRect = () => DOMRect.fromRect({ x: place.left, y: place.top, width: place.width, height: place.height });
  return child;
}

const byKeyboard = (element: HTMLElement) => {
  element.ownerDocument.dispatchEvent(new KeyboardEvent("keydown", { key: "Tab", bubbles: true }));
  element.focus();
};

const byMouse = (element: HTMLElement) => {
  element.ownerDocument.dispatchEvent(new Event("pointerdown", { bubbles: true }));
  element.focus();
};

function runFrames() {
  const due = frames;
  frames = [];
  for (const frame of due) frame(0);
}

let stop: () => void;

beforeEach(() => {
  vi.stubGlobal("getComputedStyle", (element: Element) => ({ position: "static", overflowX: "visible", overflowY: "visible", ...styles.get(element) }));
  vi.stubGlobal("requestAnimationFrame", (frame: FrameRequestCallback) => frames.push(frame));
  stop = installFocusReveal();
});

afterEach(() => {
  stop();
  document.body.replaceChildren();
  styles.clear();
  frames = [];
  vi.unstubAllGlobals();
});

// A panel 200 px tall at y 100 over content 1000 px tall, scrolled to `from`; a control 40 px tall.
describe("a control that takes the focus by keyboard", () => {
  it.each([
    { what: "below the visible part comes up to its bottom edge", from: 0, at: 400, scrollTop: 240 },
    { what: "cut by the bottom edge comes up just enough", from: 0, at: 180, scrollTop: 20 },
    { what: "above the visible part comes down to its top edge", from: 500, at: 300, scrollTop: 300 },
    { what: "cut by the top edge comes down just enough", from: 500, at: 490, scrollTop: 490 },
    { what: "already whole in view leaves the panel still", from: 500, at: 600, scrollTop: 500 },
  ])("$what", ({ from, at, scrollTop }) => {
    const panel = scrollBox({ top: 100, left: 0, height: 200, width: 400 }, { height: 1000, width: 400 }, {});
    const field = control(panel, { top: at, left: 20, height: 40, width: 200 });
    panel.scrollTop = from;
    byKeyboard(field);
    expect(panel.scrollTop).toBe(scrollTop);
  });

  it("keeps its scroll margin and the box's scroll padding clear", () => {
    const panel = scrollBox({ top: 100, left: 0, height: 200, width: 400 }, { height: 1000, width: 400 }, { scrollPaddingBottom: "10px" });
    const field = control(panel, { top: 400, left: 20, height: 40, width: 200 }, { scrollMarginBottom: "4px" });
    byKeyboard(field);
    expect(panel.scrollTop).toBe(400 + 40 + 4 - (200 - 10));
  });

  it("taller than the box shows its start", () => {
    const panel = scrollBox({ top: 100, left: 0, height: 200, width: 400 }, { height: 1000, width: 400 }, {});
    byKeyboard(control(panel, { top: 400, left: 20, height: 300, width: 200 }));
    expect(panel.scrollTop).toBe(400);
  });

  // The server row: 1042 px wide, cards 313 px wide and 363 px apart, 100 px kept clear of each
  // faded edge.
  it.each([
    { what: "a card cut by the right edge comes left, clear of the fade", from: 0, card: 2, scrollLeft: 2 * 363 + 313 - (1042 - 100) },
    { what: "a card hidden on the left comes right, clear of the fade", from: 2000, card: 4, scrollLeft: 4 * 363 - 100 },
  ])("in a row that scrolls sideways: $what", ({ from, card, scrollLeft }) => {
    const row = scrollBox(
      { top: 436, left: 19, height: 245, width: 1042 },
      { height: 245, width: 25 * 363 },
      { overflowX: "auto", overflowY: "hidden", scrollPaddingLeft: "100px", scrollPaddingRight: "100px" },
    );
    const cards = Array.from({ length: 25 }, (_, i) => control(row, { top: 4, left: 4 + i * 363, height: 237, width: 313 }));
    row.scrollLeft = from;
    byKeyboard(cards[card]!);
    expect(row.scrollLeft).toBe(scrollLeft + 4);
  });

  it("comes into view in each box around it, the inner one first", () => {
    const page = scrollBox({ top: 0, left: 0, height: 600, width: 800 }, { height: 2000, width: 800 }, {});
    const list = scrollBox({ top: 900, left: 0, height: 200, width: 400 }, { height: 1000, width: 400 }, {}, page);
    const item = control(list, { top: 500, left: 0, height: 40, width: 200 });
    byKeyboard(item);
    expect(list.scrollTop).toBe(340);
    // The list, at 900 to 1100 in the page, comes up until its item (160 to 200 in it) shows.
    expect(page.scrollTop).toBe(900 + 200 - 600);
    expect(item.getBoundingClientRect().bottom).toBe(600);
  });

  it("is not covered by a sticky close button stuck across it, and one beside it does not count", () => {
    // The payment panel: its close button, 34 px tall, sticks 12 px below its top at the right end.
    const panel = scrollBox({ top: 100, left: 0, height: 400, width: 500 }, { height: 1200, width: 500 }, {});
    stuckChild(panel, { top: 112, left: 440, height: 34, width: 34 }, { top: "12px" });
    const wide = control(panel, { top: 300, left: 28, height: 48, width: 444 });
    const narrow = control(panel, { top: 700, left: 28, height: 48, width: 200 });
    panel.scrollTop = 600;
    byKeyboard(wide);
    expect(wide.getBoundingClientRect().top).toBe(100 + 12 + 34);
    expect(panel.scrollTop).toBe(300 - 46);
    panel.scrollTop = 1000;
    byKeyboard(narrow);
    expect(narrow.getBoundingClientRect().top).toBe(100);
  });

  it("when it is the sticky close button itself, leaves the panel where it is", () => {
    const panel = scrollBox({ top: 100, left: 0, height: 400, width: 500 }, { height: 1200, width: 500 }, {});
    const close = stuckChild(panel, { top: 112, left: 440, height: 34, width: 34 }, { top: "12px" });
    control(panel, { top: 300, left: 28, height: 48, width: 444 });
    panel.scrollTop = 600;
    byKeyboard(close);
    runFrames();
    expect(panel.scrollTop).toBe(600);
  });

  it("in a box stuck to the bottom edge, keeps clear of it as well", () => {
    const panel = scrollBox({ top: 100, left: 0, height: 400, width: 500 }, { height: 1200, width: 500 }, {});
    stuckChild(panel, { top: 440, left: 0, height: 60, width: 500 }, { top: "auto", bottom: "0px" });
    const field = control(panel, { top: 700, left: 28, height: 48, width: 200 });
    byKeyboard(field);
    expect(field.getBoundingClientRect().bottom).toBe(500 - 60);
  });

  it("stops at a fixed ancestor: the boxes around it do not move for it", () => {
    const page = scrollBox({ top: 0, left: 0, height: 600, width: 800 }, { height: 2000, width: 800 }, {});
    const dialog = scrollBox({ top: 900, left: 0, height: 200, width: 400 }, { height: 1000, width: 400 }, { position: "fixed" }, page);
    byKeyboard(control(dialog, { top: 500, left: 0, height: 40, width: 200 }));
    expect(dialog.scrollTop).toBe(340);
    expect(page.scrollTop).toBe(0);
  });

  it("is brought back into view in the next frame when the web view's own reveal moved it", () => {
    const panel = scrollBox({ top: 100, left: 0, height: 200, width: 400 }, { height: 1000, width: 400 }, {});
    const field = control(panel, { top: 400, left: 20, height: 40, width: 200 });
    byKeyboard(field);
    expect(panel.scrollTop).toBe(240);
    // The web view shows only the caret's line after the focus event.
    panel.scrollTop = 210;
    runFrames();
    expect(panel.scrollTop).toBe(240);
  });

  it("is left alone in the next frame once the focus has moved on", () => {
    const panel = scrollBox({ top: 100, left: 0, height: 200, width: 400 }, { height: 1000, width: 400 }, {});
    const first = control(panel, { top: 400, left: 20, height: 40, width: 200 });
    const other = document.createElement("button");
    document.body.append(other);
    byKeyboard(first);
    other.focus();
    panel.scrollTop = 100;
    runFrames();
    expect(panel.scrollTop).toBe(100);
  });
});

describe("a control that takes the focus from a pointer press", () => {
  it("stays where it is, in this frame and the next, and the keyboard's next focus is revealed again", () => {
    const panel = scrollBox({ top: 100, left: 0, height: 200, width: 400 }, { height: 1000, width: 400 }, {});
    const cut = control(panel, { top: 180, left: 20, height: 40, width: 200 });
    const below = control(panel, { top: 400, left: 20, height: 40, width: 200 });
    byMouse(cut);
    runFrames();
    expect(panel.scrollTop).toBe(0);
    byKeyboard(below);
    expect(panel.scrollTop).toBe(240);
  });

  it("in a row that scrolls sideways leaves the row still", () => {
    const row = scrollBox({ top: 436, left: 19, height: 245, width: 1042 }, { height: 245, width: 9000 }, { overflowX: "auto", overflowY: "hidden" });
    const cards = Array.from({ length: 5 }, (_, i) => control(row, { top: 4, left: 4 + i * 363, height: 237, width: 313 }));
    row.scrollLeft = 180;
    byMouse(cards[3]!);
    runFrames();
    expect(row.scrollLeft).toBe(180);
  });
});

it("once stopped, reveals nothing", () => {
  stop();
  const panel = scrollBox({ top: 100, left: 0, height: 200, width: 400 }, { height: 1000, width: 400 }, {});
  byKeyboard(control(panel, { top: 400, left: 20, height: 40, width: 200 }));
  runFrames();
  expect(panel.scrollTop).toBe(0);
  stop = () => undefined;
});
