// A row that scrolls sideways: an ordinary (vertical) mouse wheel moves it, and it tells which of
// its ends still hide cards, so the stylesheet can fade those edges.
import { useCallback, useEffect, useLayoutEffect, useState, type RefObject } from "react";

/** What one wheel event asks of the row, and where the row stands. */
export interface WheelInput {
  deltaX: number;
  deltaY: number;
  /** 0: pixels, 1: lines, 2: pages (WheelEvent.deltaMode). */
  deltaMode: number;
  shiftKey: boolean;
  scrollLeft: number;
  /** scrollWidth - clientWidth: how far the row can scroll. */
  maxScroll: number;
  /** The row's visible width, the size of a "page". */
  pageWidth: number;
}

/** A wheel line in pixels, as browsers count it. */
const LINE_PX = 40;

/**
 * The row's next scroll position for a vertical wheel turn, or null when the event is not the
 * row's to take: a sideways or Shift wheel (the browser scrolls the row itself), a row with
 * nothing hidden, or a row already at the end the wheel turns towards.
 */
export function sidewaysWheelTarget(input: WheelInput): number | null {
  const { deltaX, deltaY, deltaMode, shiftKey, scrollLeft, maxScroll, pageWidth } = input;
  if (shiftKey || deltaY === 0 || Math.abs(deltaX) >= Math.abs(deltaY) || maxScroll <= 0) return null;
  const step = deltaMode === 1 ? deltaY * LINE_PX : deltaMode === 2 ? deltaY * pageWidth : deltaY;
  const next = Math.min(maxScroll, Math.max(0, scrollLeft + step));
  return Math.abs(next - scrollLeft) < 0.5 ? null : next;
}

/** Which ends of the row hide cards. */
export interface HiddenEnds {
  before: boolean;
  after: boolean;
}

/** Hidden ends from the row's measures; a pixel of rounding is not a hidden card. */
export function hiddenEnds(scrollLeft: number, scrollWidth: number, clientWidth: number): HiddenEnds {
  return { before: scrollLeft > 1, after: scrollWidth - clientWidth - scrollLeft > 1 };
}

/**
 * Makes the row behind `ref` take vertical wheel turns as sideways scrolling, and answers which
 * of its ends hide cards; `contentKey` changes whenever the row's content does.
 */
export function useSideScroll(ref: RefObject<HTMLElement | null>, contentKey: unknown): HiddenEnds {
  const [ends, setEnds] = useState<HiddenEnds>({ before: false, after: false });

  const measure = useCallback(() => {
    const row = ref.current;
    if (!row) return;
    const next = hiddenEnds(row.scrollLeft, row.scrollWidth, row.clientWidth);
    setEnds((current) => (current.before === next.before && current.after === next.after ? current : next));
  }, [ref]);

  useLayoutEffect(measure, [measure, contentKey]);

  useEffect(() => {
    const row = ref.current;
    if (!row) return;
    // Not through React's wheel prop: that listener is passive and could not keep the page still.
    const onWheel = (event: WheelEvent) => {
      const target = sidewaysWheelTarget({
        deltaX: event.deltaX,
        deltaY: event.deltaY,
        deltaMode: event.deltaMode,
        shiftKey: event.shiftKey,
        scrollLeft: row.scrollLeft,
        maxScroll: row.scrollWidth - row.clientWidth,
        pageWidth: row.clientWidth,
      });
      if (target === null) return;
      event.preventDefault();
      row.scrollLeft = target;
    };
    row.addEventListener("wheel", onWheel, { passive: false });
    row.addEventListener("scroll", measure);
    return () => {
      row.removeEventListener("wheel", onWheel);
      row.removeEventListener("scroll", measure);
    };
  }, [ref, measure]);

  return ends;
}
