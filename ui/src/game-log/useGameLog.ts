// Follows the game's output for the game-log window: the back end's buffered lines, then each
// new line. The listener is registered before the buffer is read, and lines that arrive while the
// read is under way wait in a queue and follow the buffered ones, so none falls between the two
// (those that made it into the buffer as well are shown once).
import { useEffect, useState } from "react";
import { invoke, listen, type UnlistenFn } from "../lib/bridge";
import { appendLine, capLines, mergeSnapshot, type GameLogLine } from "./gameLogLines";

export function useGameLog(): [GameLogLine[], () => void] {
  const [lines, setLines] = useState<GameLogLine[]>([]);

  useEffect(() => {
    let active = true;
    let queue: GameLogLine[] | undefined = [];
    let unlisten: UnlistenFn | undefined;

    const onLine = (line: GameLogLine) => {
      if (!active) return;
      if (queue) queue.push(line);
      else setLines((shown) => appendLine(shown, line));
    };
    // From now on lines go straight to the list; the queued ones follow what was already there.
    const release = (snapshot: GameLogLine[] | undefined) => {
      if (!active || !queue) return;
      const waiting = queue;
      queue = undefined;
      setLines((shown) => (snapshot ? mergeSnapshot(snapshot, waiting) : capLines([...shown, ...waiting])));
    };

    listen<GameLogLine>("minecraft-log", (event) => onLine(event.payload))
      .then(
        (stop) => {
          if (active) unlisten = stop;
          else stop();
        },
        () => undefined,
      )
      .then(() => (active ? invoke<GameLogLine[]>("recent_game_logs") : undefined))
      .then(
        (snapshot) => release(Array.isArray(snapshot) ? snapshot : undefined),
        () => release(undefined),
      );

    return () => {
      active = false;
      unlisten?.();
    };
  }, []);

  return [lines, () => setLines([])];
}
