import { describe, expect, it } from "vitest";
import { appendLine, mergeSnapshot, type GameLogLine } from "./gameLogLines";

const parse = (text: string): GameLogLine[] =>
  text
    .split(" ")
    .filter(Boolean)
    .map((item) => ({ stream: item.startsWith("!") ? "stderr" : "stdout", line: item.replace("!", "") }));
const show = (lines: GameLogLine[]) => lines.map((l) => (l.stream === "stderr" ? `!${l.line}` : l.line)).join(" ");

describe("merging the buffer with the lines that arrived while it was read", () => {
  it.each([
    ["nothing arrived meanwhile", "a b !c", "", "a b !c"],
    ["only new lines arrived", "a b", "c d", "a b c d"],
    ["the buffer already holds the first queued lines", "a b c", "b c d", "a b c d"],
    ["the buffer holds all queued lines", "a b c", "c", "a b c"],
    // The streams interleave differently in the buffer and in the events; each keeps its order.
    ["streams interleaved differently", "!warn a !note", "!warn !note a b", "!warn a !note b"],
    ["a repeat inside the buffer is no overlap", "x a x", "a y", "x a x a y"],
    ["an empty buffer", "", "a b", "a b"],
  ])("%s", (_, snapshot, queued, shown) => {
    expect(show(mergeSnapshot(parse(snapshot), parse(queued)))).toBe(shown);
  });

  it("keeps at most 2000 lines", () => {
    const snapshot = Array.from({ length: 1999 }, (_, i) => ({ stream: "stdout", line: `old ${i}` }));
    const merged = mergeSnapshot(snapshot, parse("new1 new2"));
    expect(merged).toHaveLength(2000);
    expect([merged[0]?.line, merged[1999]?.line]).toEqual(["old 1", "new2"]);
    expect(appendLine(merged, { stream: "stdout", line: "new3" })[1999]?.line).toBe("new3");
  });
});
