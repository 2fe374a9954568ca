import { currentWindow, DRAG_REGION_ATTRIBUTE } from "../lib/bridge";
import { launcherBuildVersion } from "../lib/format";
import { assetPaths, closeIconUrl, minimizeIconUrl } from "../theme/pictures";

// The shell starts a drag only on an element that carries the marker itself, so every
// non-button element of the bar carries it.
const drag = { [DRAG_REGION_ATTRIBUTE]: "" };

function ignoreFailure(operation: Promise<void>): void {
  operation.catch(() => undefined);
}

export interface TitleBarProps {
  title?: string;
}

/** The page's own title bar: the frameless window's drag handle with minimise and close. */
export function TitleBar({ title = "ZORVEK LAUNCHER" }: TitleBarProps) {
  return (
    <div className="titlebar" {...drag}>
      <div className="titlebar-brand" {...drag}>
        <img className="titlebar-cube" src={assetPaths.titlebarCube} alt="" draggable={false} {...drag} />
        <img className="titlebar-wordmark" src={assetPaths.wordmark} alt={title} draggable={false} {...drag} />
        <small {...drag}>{launcherBuildVersion}</small>
      </div>
      <div className="titlebar-buttons">
        <button type="button" aria-label="Свернуть" onClick={() => ignoreFailure(currentWindow.minimize())}>
          <img src={minimizeIconUrl} alt="" draggable={false} />
        </button>
        <button type="button" className="close" aria-label="Закрыть" onClick={() => ignoreFailure(currentWindow.close())}>
          <img src={closeIconUrl} alt="" draggable={false} />
        </button>
      </div>
    </div>
  );
}
