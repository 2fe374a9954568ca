// Subscribes to the back end's events for as long as the component lives (desktop shell only).
import { useEffect, useRef } from "react";
import { isDesktopShell, listen, type UnlistenFn } from "../lib/bridge";

export type EventHandlers = Record<string, (payload: unknown) => void>;

/** The handlers may change between renders; the subscriptions are made once. */
export function useShellEvents(handlers: EventHandlers): void {
  const latest = useRef(handlers);
  latest.current = handlers;
  const names = Object.keys(handlers).join("\n");

  useEffect(() => {
    if (!isDesktopShell()) return;
    let active = true;
    const stops: UnlistenFn[] = [];
    for (const name of names.split("\n")) {
      listen<unknown>(name, (event) => latest.current[name]?.(event.payload)).then(
        (stop) => (active ? stops.push(stop) : stop()),
        () => undefined,
      );
    }
    return () => {
      active = false;
      for (const stop of stops) stop();
    };
  }, [names]);
}
