import type { CSSProperties } from "react";
import { HERO_PICTURE } from "./heroPicture";
import { assetPaths } from "../theme/pictures";
import { TitleBar } from "./TitleBar";

export interface LoadingScreenProps {
  label: string;
  /** Shown instead of the label and the bar when not empty. */
  failure?: string;
}

const heroStyle = { "--hero-image": `url("${HERO_PICTURE}")` } as CSSProperties;

/** The window while something must finish first; with a failure it stays as the final word. */
export function LoadingScreen({ label, failure = "" }: LoadingScreenProps) {
  return (
    <div className="loading-screen" style={heroStyle}>
      <TitleBar />
      <div>
        <img src={assetPaths.logo} alt="VELK" />
        <h1 title={failure || undefined}>{failure !== "" ? failure : label}</h1>
        {failure !== "" ? (
          <p>{failure}</p>
        ) : (
          <div className="loading-bar">
            <span />
          </div>
        )}
      </div>
    </div>
  );
}
