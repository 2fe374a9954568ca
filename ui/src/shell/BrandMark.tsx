import { assetPaths } from "../theme/pictures";

export interface BrandMarkProps {
  compact?: boolean;
}

/** The community's logo with its name. */
export function BrandMark({ compact = false }: BrandMarkProps) {
  return (
    <div className={compact ? "brand compact" : "brand"}>
      <img src={assetPaths.logo} alt="VELK" />
      <div>
        <strong>ZORVEK REVUVO</strong>
        <small>LAUNCHER</small>
      </div>
    </div>
  );
}
