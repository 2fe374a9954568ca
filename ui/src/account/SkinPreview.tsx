import { useEffect, useRef } from "react";
import { SkinViewer } from "skinview3d";
import type { AccountUser } from "../lib/apiTypes";
import { defaultSkinUrl } from "../theme/pictures";

const FULL = { width: 285, height: 350, zoom: 0.93 };
const COMPACT = { width: 160, height: 212, zoom: 0.86 };

/** The player's character in 3D: the skin (or the built-in one), the arm model and the cape. */
export function SkinPreview({ user, compact = false }: { user: AccountUser; compact?: boolean }) {
  const canvasRef = useRef<HTMLCanvasElement>(null);
  const skin = user.skinUrl ? user.skinUrl : defaultSkinUrl;
  const cape = user.capeUrl ? user.capeUrl : "";
  const model = user.skinModel === "slim" ? "slim" : "default";
  const size = compact ? COMPACT : FULL;

  useEffect(() => {
    const canvas = canvasRef.current;
    if (!canvas) return;
    let viewer: SkinViewer;
    try {
      viewer = new SkinViewer({ canvas, width: size.width, height: size.height, zoom: size.zoom });
    } catch {
      // No WebGL: the canvas stays empty.
      return;
    }
    viewer.autoRotate = false;
    viewer.playerObject.rotation.y = 0.35;
    viewer.loadSkin(skin, { model })?.catch(() => undefined);
    if (cape) viewer.loadCape(cape)?.catch(() => viewer.loadCape(null));
    return () => viewer.dispose();
  }, [skin, cape, model, size.width, size.height, size.zoom]);

  return (
    <canvas
      ref={canvasRef}
      className={compact ? "skin-preview compact" : "skin-preview"}
      width={size.width}
      height={size.height}
      aria-label={`Персонаж ${user.username}`}
      role="img"
    />
  );
}
