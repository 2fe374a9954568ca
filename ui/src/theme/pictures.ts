// Pictures the page carries inside its script as data URLs (so they need no request): the
// built-in skin, the hero glow and the small icons. Sources and the rasterising script: ui/art/.
import defaultSkin from "./default-skin.png?inline";
import hero from "./hero.webp?inline";
import closeIcon from "../../art/icons/close.svg?inline";
import developmentPicture from "../../art/icons/development.svg?inline";
import discordLogo from "../../art/icons/discord.svg?inline";
import editIcon from "../../art/icons/edit.svg?inline";
import eyeIcon from "../../art/icons/eye.svg?inline";
import minimizeIcon from "../../art/icons/minimize.svg?inline";
import settingsIcon from "../../art/icons/settings.svg?inline";
import telegramLogo from "../../art/icons/telegram.svg?inline";
import walletIcon from "../../art/icons/wallet.svg?inline";

/** The 64 × 64 skin shown for a player without one of their own. */
export const defaultSkinUrl: string = defaultSkin;
/** The 1100 × 476 glow behind the launcher and the loading screen (`--hero-image`). */
export const heroImageUrl: string = hero;

export const minimizeIconUrl: string = minimizeIcon;
export const closeIconUrl: string = closeIcon;
export const telegramLogoUrl: string = telegramLogo;
export const discordLogoUrl: string = discordLogo;
export const walletIconUrl: string = walletIcon;
export const editIconUrl: string = editIcon;
export const settingsIconUrl: string = settingsIcon;
export const developmentPictureUrl: string = developmentPicture;
export const passwordEyeUrl: string = eyeIcon;

/** Pictures served from the page's own origin, by their fixed paths. */
export const assetPaths = {
  logo: "/assets/velk-logo-21kW388a.png",
  titlebarCube: "/assets/3b01551fb6957a727a6002877861dda08d6b6a80-BT7EdgiK.png",
  wordmark: "/assets/node-16-135-Dk1sbCH2.svg",
  coin: "/assets/16de8de79c02d674ff0c69877432e5d2d7e0ccf5-DToze0bm.png",
  serverKeyword: "/assets/6a8641c7ee94e00b39bf0f2507e0b7ff01fb96e2-BSNdGQWj.webp",
  serverOther: "/assets/607147239c12ddcede3789c1fe082f4a4c075e88-RkUF5WOI.webp",
  authCity: "/assets/auth-city-exact-h0KeKTKx.webp",
  loginFieldIcon: "/assets/2fa3f306f2ba6376e7e07b3a60e9cb9937f42e1e-f-HRh9rU.png",
  paymentBanner: "/assets/61d92b7f0302c794f94d41eb71f2c36098acca4e-AP5A07Ms.webp",
} as const;
