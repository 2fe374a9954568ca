import { useEffect, useState } from "react";
import { DRAG_REGION_ATTRIBUTE, currentWindow, invoke, isDesktopShell, windowLabel } from "../lib/bridge";

type Bootstrap =
  | { state: "pending" }
  | { state: "passed"; answer: unknown }
  | { state: "failed"; error: string };

function errorText(reason: unknown): string {
  return reason instanceof Error ? reason.message : String(reason);
}

const drag = { [DRAG_REGION_ATTRIBUTE]: "" };

function TitleBar({ title }: { title: string }) {
  return (
    <header className="titlebar" {...drag}>
      <span className="titlebar-title" {...drag}>
        {title}
      </span>
      <div className="titlebar-buttons">
        <button type="button" aria-label="Свернуть" onClick={() => void currentWindow.minimize().catch(() => undefined)}>
          –
        </button>
        <button
          type="button"
          className="close"
          aria-label="Закрыть"
          onClick={() => void currentWindow.close().catch(() => undefined)}
        >
          ×
        </button>
      </div>
    </header>
  );
}

function BootstrapStatus() {
  const [bootstrap, setBootstrap] = useState<Bootstrap>(
    isDesktopShell() ? { state: "pending" } : { state: "passed", answer: null },
  );
  useEffect(() => {
    if (!isDesktopShell()) return;
    let shown = true;
    invoke<unknown>("bootstrap_launcher").then(
      (answer) => shown && setBootstrap({ state: "passed", answer }),
      (reason: unknown) => shown && setBootstrap({ state: "failed", error: errorText(reason) }),
    );
    return () => {
      shown = false;
    };
  }, []);
  return (
    <main className="bootstrap" data-bootstrap={bootstrap.state}>
      {bootstrap.state === "pending" && <h1>Подготавливаем лаунчер</h1>}
      {bootstrap.state === "passed" && (
        <>
          <h1>Лаунчер готов</h1>
          <p>
            bootstrap_launcher: <code className="bootstrap-answer">{JSON.stringify(bootstrap.answer)}</code>
          </p>
        </>
      )}
      {bootstrap.state === "failed" && (
        <>
          <h1>{bootstrap.error}</h1>
          <p className="bootstrap-error">{bootstrap.error}</p>
        </>
      )}
    </main>
  );
}

export function AppRoot() {
  if (isDesktopShell() && windowLabel() === "game-logs") {
    return (
      <div className="game-logs">
        <TitleBar title="VELK LAUNCHER — ЛОГИ ИГРЫ" />
        <main className="log-empty">Ожидание запуска игры</main>
      </div>
    );
  }
  return (
    <div className="app">
      <TitleBar title="ZORVEK LAUNCHER" />
      <BootstrapStatus />
    </div>
  );
}
