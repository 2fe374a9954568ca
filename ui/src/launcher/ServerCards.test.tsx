// @vitest-environment jsdom
import { cleanup, fireEvent, render } from "@testing-library/react";
import { afterEach, describe, expect, it } from "vitest";
import type { ProfileSummary } from "../lib/apiTypes";
import { ServerCards } from "./ServerCards";

afterEach(cleanup);

const profiles: ProfileSummary[] = Array.from({ length: 6 }, (_, i) => ({
  id: `p${i}`,
  displayName: `Сервер ${i}`,
  priority: 0,
  minecraftVersion: "1.21.1",
  description: "",
}));

/** The row at the window's size: 1042 px wide, its cards 313 px with 50 px between them. */
function renderRow(count: number) {
  const { container } = render(
    <ServerCards profiles={profiles.slice(0, count)} selectedId="p0" serverStatus={null} busy={false} onSelect={() => undefined} />,
  );
  const row = container.querySelector(".server-cards") as HTMLElement;
  const cards = count + 1;
  Object.defineProperty(row, "clientWidth", { configurable: true, value: 1042 });
  Object.defineProperty(row, "scrollWidth", { configurable: true, value: Math.max(1042, cards * 313 + (cards - 1) * 50) });
  fireEvent.scroll(row);
  return row;
}

function wheel(row: HTMLElement, init: WheelEventInit): boolean {
  const event = new WheelEvent("wheel", { bubbles: true, cancelable: true, ...init });
  row.dispatchEvent(event);
  return event.defaultPrevented;
}

describe("the server row", () => {
  it("turns a vertical wheel into sideways scrolling and keeps the page still", () => {
    const row = renderRow(6);
    expect(wheel(row, { deltaY: 120 })).toBe(true);
    expect(row.scrollLeft).toBe(120);
    expect(wheel(row, { deltaY: -40 })).toBe(true);
    expect(row.scrollLeft).toBe(80);
    // A sideways wheel is the browser's own to scroll.
    expect(wheel(row, { deltaX: 120 })).toBe(false);
    expect(row.scrollLeft).toBe(80);
  });

  it("fades the edges that hide cards, and none when all fit", () => {
    const row = renderRow(6);
    expect(row.className).toBe("server-cards more-after");
    row.scrollLeft = 400;
    fireEvent.scroll(row);
    expect(row.className).toBe("server-cards more-before more-after");
    row.scrollLeft = row.scrollWidth - row.clientWidth;
    fireEvent.scroll(row);
    expect(row.className).toBe("server-cards more-before");
    cleanup();
    expect(renderRow(2).className).toBe("server-cards");
  });

});
