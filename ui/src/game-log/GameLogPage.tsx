// The game-log window: the running game's output, newest at the bottom.
import { Terminal, Trash2 } from "lucide-react";
import { useLayoutEffect, useRef } from "react";
import { BrandMark } from "../shell/BrandMark";
import { TitleBar } from "../shell/TitleBar";
import { useGameLog } from "./useGameLog";

export function GameLogPage() {
  const [lines, clear] = useGameLog();
  const viewport = useRef<HTMLDivElement>(null);

  // Follow the newest line whenever the count changes; at the cap the position already shows it.
  useLayoutEffect(() => {
    const element = viewport.current;
    if (element) element.scrollTop = element.scrollHeight;
  }, [lines.length]);

  return (
    <div className="game-logs">
      <TitleBar title="VELK LAUNCHER — ЛОГИ ИГРЫ" />
      <header className="game-logs-header">
        <BrandMark />
        <div className="game-logs-title">
          <strong>ЛОГИ MINECRAFT</strong>
          <small>Окно можно закрыть — игра продолжит работу.</small>
        </div>
        <button type="button" className="game-logs-clear" title="Очистить" aria-label="Очистить" onClick={clear}>
          <Trash2 size={16} />
        </button>
      </header>
      {/* A region of its own in the Tab order, so that the keys can scroll it. */}
      <div className="log-viewport" ref={viewport} role="region" aria-label="Вывод игры" tabIndex={0}>
        {lines.length === 0 ? (
          <div className="log-empty">
            <Terminal size={30} />
            <strong>Ожидание запуска игры</strong>
          </div>
        ) : (
          lines.map((entry, index) => (
            <div key={`${index}:${entry.line}`} className={entry.stream}>
              <span>{entry.stream === "stderr" ? "ERR" : "OUT"}</span>
              <code>{entry.line}</code>
            </div>
          ))
        )}
      </div>
    </div>
  );
}
