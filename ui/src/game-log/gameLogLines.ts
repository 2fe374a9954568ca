// The shown game output: a list of lines capped at the same bound as the back end's buffer.

/** One captured line of the game's output. */
export interface GameLogLine {
  stream: string;
  line: string;
}

export const MAX_LOG_LINES = 2000;

/** The last `MAX_LOG_LINES` of `lines`. */
export function capLines(lines: GameLogLine[]): GameLogLine[] {
  return lines.length > MAX_LOG_LINES ? lines.slice(lines.length - MAX_LOG_LINES) : lines;
}

/** `lines` with `line` appended, keeping only the newest `MAX_LOG_LINES`. */
export function appendLine(lines: GameLogLine[], line: GameLogLine): GameLogLine[] {
  return capLines([...lines.slice(Math.max(0, lines.length - (MAX_LOG_LINES - 1))), line]);
}

// How many lines at the start of `head` repeat the last lines of `tail`, the longest such run.
function overlap(tail: string[], head: string[]): number {
  for (let k = Math.min(tail.length, head.length); k > 0; k--) {
    let same = true;
    for (let i = 0; i < k && same; i++) same = tail[tail.length - k + i] === head[i];
    if (same) return k;
  }
  return 0;
}

/**
 * The buffered lines followed by the lines that arrived while the buffer was being read. A line
 * written just before the read is in the buffer and also arrives as an event; such lines are the
 * first queued ones of their stream and repeat the buffer's last ones of that stream (each stream
 * keeps its order, though the two may interleave differently), so they are shown once.
 */
export function mergeSnapshot(snapshot: GameLogLine[], queued: GameLogLine[]): GameLogLine[] {
  const byStream = (lines: GameLogLine[], stream: string) => lines.filter((l) => l.stream === stream).map((l) => l.line);
  const repeated = new Map<string, number>();
  for (const stream of new Set(queued.map((l) => l.stream))) {
    repeated.set(stream, overlap(byStream(snapshot, stream), byStream(queued, stream)));
  }
  const fresh = queued.filter((line) => {
    const left = repeated.get(line.stream) ?? 0;
    if (left === 0) return true;
    repeated.set(line.stream, left - 1);
    return false;
  });
  return capLines([...snapshot, ...fresh]);
}
