import type { AccountUser, HdCharacterSettings } from "../lib/apiTypes";

/** The HD character settings as the account holds them, each absent member at its default. */
export function hdSettingsFromUser(user: AccountUser): HdCharacterSettings {
  return {
    enabled: user.hdChestEnabled ?? false,
    size: user.hdFemaleSize ?? 1,
    separation: user.hdFemaleSeparation ?? 0,
    height: user.hdFemaleHeight ?? 0,
    depth: user.hdFemaleDepth ?? 0,
    cleavage: user.hdFemaleCleavage ?? 0,
    bounce: user.hdFemaleBounce ?? 0.15,
    floppiness: user.hdFemaleFloppiness ?? 0.5,
    physics: user.hdFemalePhysics ?? true,
    independent: user.hdFemaleIndependent ?? true,
    showInArmor: user.hdFemaleShowInArmor ?? true,
    armorPhysicsOverride: user.hdFemaleArmorPhysicsOverride ?? false,
  };
}

type NumericSetting = "size" | "cleavage" | "depth" | "height" | "separation" | "bounce" | "floppiness";

/** The sliders of the HD card, in the order shown. */
export const HD_SLIDERS: ReadonlyArray<{ key: NumericSetting; label: string; min: number; max: number }> = [
  { key: "size", label: "Размер", min: 0, max: 2 },
  { key: "cleavage", label: "Разворот", min: -0.3, max: 0.3 },
  { key: "depth", label: "Глубина", min: -1, max: 0 },
  { key: "height", label: "Положение по высоте", min: -3, max: 0.5 },
  { key: "separation", label: "Расстояние", min: -1, max: 1 },
  { key: "bounce", label: "Сила движения", min: 0, max: 0.5 },
  { key: "floppiness", label: "Плавность", min: 0.25, max: 1 },
];

/** The check boxes below the sliders. */
export const HD_CHECKS: ReadonlyArray<{ key: "physics" | "showInArmor"; label: string }> = [
  { key: "physics", label: "Анимация и физика" },
  { key: "showInArmor", label: "В броне" },
];
