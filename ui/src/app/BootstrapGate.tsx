import { useEffect, useState, type ReactNode } from "react";
import { invoke, isDesktopShell } from "../lib/bridge";
import { errorText } from "../lib/errors";
import { LoadingScreen } from "../shell/LoadingScreen";

// One call per page, however often the gate mounts: strict mode runs effects twice, and a second
// call would prepare the data folders again for nothing.
let bootstrapCall: Promise<unknown> | null = null;

function bootstrapOnce(): Promise<unknown> {
  bootstrapCall ??= invoke<unknown>("bootstrap_launcher");
  return bootstrapCall;
}

/** Forgets the page's call; for tests, which start each case with a fresh page. */
export function resetBootstrapForTests(): void {
  bootstrapCall = null;
}

export interface BootstrapGateProps {
  /** What shows once the data folders are ready. */
  children: ReactNode;
}

/** Lets the launcher through only after the back end has prepared the data folders. */
export function BootstrapGate({ children }: BootstrapGateProps) {
  const [passed, setPassed] = useState(() => !isDesktopShell());
  const [failure, setFailure] = useState("");

  useEffect(() => {
    if (passed) return;
    let shown = true;
    bootstrapOnce().then(
      () => shown && setPassed(true),
      (reason: unknown) => shown && setFailure(errorText(reason)),
    );
    return () => {
      shown = false;
    };
  }, [passed]);

  if (passed) return <>{children}</>;
  return <LoadingScreen label="Подготавливаем лаунчер" failure={failure} />;
}
