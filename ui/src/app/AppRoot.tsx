import { GameLogPage } from "../game-log/GameLogPage";
import { LauncherScreen } from "../launcher/LauncherScreen";
import { isDesktopShell, windowLabel } from "../lib/bridge";
import { BootstrapGate } from "./BootstrapGate";

/** Picks the view by the window: the game-log window gets its page, every other the launcher. */
export function AppRoot() {
  // Outside the shell there is no label to ask for.
  if (isDesktopShell() && windowLabel() === "game-logs") return <GameLogPage />;
  return (
    <BootstrapGate>
      <LauncherScreen />
    </BootstrapGate>
  );
}
