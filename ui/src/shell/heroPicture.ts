// The hero picture behind the launcher and the loading screen, as the `--hero-image` value's address.
export { heroImageUrl as HERO_PICTURE } from "../theme/pictures";
