import type { CSSProperties } from "react";
import type { AccountUser } from "../lib/apiTypes";
import { defaultSkinUrl } from "../theme/pictures";

// Texture positions of the head's blocks in a 64 × 64 skin scaled to 800 % of a face: each
// 14.2857 % step moves one 8-pixel block; the hat layer sits four blocks further right.
export const HEAD_FACES = [
  { face: "front", x: "14.2857%", y: "14.2857%", hatX: "71.4286%" },
  { face: "back", x: "42.8571%", y: "14.2857%", hatX: "100%" },
  { face: "left", x: "28.5714%", y: "14.2857%", hatX: "85.7143%" },
  { face: "right", x: "0%", y: "14.2857%", hatX: "57.1429%" },
  { face: "top", x: "14.2857%", y: "0%", hatX: "71.4286%" },
  { face: "bottom", x: "28.5714%", y: "0%", hatX: "85.7143%" },
] as const;

/** The skin's address as a quoted CSS url; a quotation mark in it cannot end the string early. */
export function skinTextureCss(skinUrl: string | null | undefined): string {
  const address = typeof skinUrl === "string" && skinUrl !== "" ? skinUrl : defaultSkinUrl;
  return `url("${address.replace(/"/g, "%22")}")`;
}

export interface AvatarHeadProps {
  user: Pick<AccountUser, "username" | "skinUrl">;
}

/** A small 3D head of the player's skin, drawn by the stylesheet from six textured faces. */
export function AvatarHead({ user }: AvatarHeadProps) {
  const texture = skinTextureCss(user.skinUrl);
  return (
    <div className="avatar" role="img" aria-label={`Скин ${user.username}`}>
      <div className="head-cube">
        {HEAD_FACES.map(({ face, x, y, hatX }) => (
          <span
            key={face}
            className={`cube-face ${face}`}
            style={
              {
                backgroundImage: texture,
                "--face-x": x,
                "--face-y": y,
                "--hat-x": hatX,
              } as CSSProperties
            }
          />
        ))}
      </div>
    </div>
  );
}
