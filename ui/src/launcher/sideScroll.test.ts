import { describe, expect, it } from "vitest";
import { hiddenEnds, sidewaysWheelTarget, type WheelInput } from "./sideScroll";

const row: WheelInput = { deltaX: 0, deltaY: 100, deltaMode: 0, shiftKey: false, scrollLeft: 0, maxScroll: 1089, pageWidth: 1042 };

describe("a vertical wheel over a sideways row", () => {
  it.each<[string, Partial<WheelInput>, number | null]>([
    ["scrolls right by the wheel's pixels", {}, 100],
    ["scrolls left when turned up", { deltaY: -100, scrollLeft: 500 }, 400],
    ["counts lines as 40 px", { deltaY: 3, deltaMode: 1 }, 120],
    ["counts a page as the row's width", { deltaY: 1, deltaMode: 2 }, 1042],
    ["stops at the far end", { deltaY: 300, scrollLeft: 1000 }, 1089],
    ["stops at the start", { deltaY: -300, scrollLeft: 40 }, 0],
    ["leaves a row at its far end to the page", { scrollLeft: 1089 }, null],
    ["leaves a row at its start to the page", { deltaY: -100 }, null],
    ["leaves a row that hides nothing", { maxScroll: 0 }, null],
    ["leaves a sideways wheel to the browser", { deltaX: 120, deltaY: 30 }, null],
    ["leaves Shift+wheel to the browser", { shiftKey: true }, null],
  ])("%s", (_name, change, want) => {
    expect(sidewaysWheelTarget({ ...row, ...change })).toBe(want);
  });
});

describe("the hidden ends of a row", () => {
  it.each([
    [0, 2131, 1042, { before: false, after: true }],
    [500, 2131, 1042, { before: true, after: true }],
    [1089, 2131, 1042, { before: true, after: false }],
    // A fractional scroll position a pixel short of the end hides no card.
    [1088.5, 2131, 1042, { before: true, after: false }],
    [0, 1042, 1042, { before: false, after: false }],
  ])("at %s of %s in %s px", (scrollLeft, scrollWidth, clientWidth, want) => {
    expect(hiddenEnds(scrollLeft, scrollWidth, clientWidth)).toEqual(want);
  });
});
