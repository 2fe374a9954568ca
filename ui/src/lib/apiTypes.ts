// The JSON records of the launcher's API server, with the members the page relies on. Optional
// members may be absent or null; members not named here are ignored.

export type SkinModel = "classic" | "slim";

/** The account as the page shows it. */
export interface AccountUser {
  username: string;
  email: string;
  balance: number;
  skinUrl?: string | null;
  capeUrl?: string | null;
  skinModel?: SkinModel | null;
  twoFactorEnabled: boolean;
  hdSkinEnabled: boolean;
  hdSubscriptionExpiresAt?: string | null;
  hdChestEnabled?: boolean | null;
  hdFemaleSize?: number | null;
  hdFemaleSeparation?: number | null;
  hdFemaleHeight?: number | null;
  hdFemaleDepth?: number | null;
  hdFemaleCleavage?: number | null;
  hdFemaleBounce?: number | null;
  hdFemaleFloppiness?: number | null;
  hdFemalePhysics?: boolean | null;
  hdFemaleIndependent?: boolean | null;
  hdFemaleShowInArmor?: boolean | null;
  hdFemaleArmorPhysicsOverride?: boolean | null;
}

/** The answer of sign-in, registration, two-factor verification and refresh. */
export interface TokenResponse {
  accessToken: string;
  refreshToken: string;
  user: AccountUser;
}

/** The sign-in answer when a second factor is needed; only the presence of `requiresTwoFactor` counts. */
export interface TwoFactorChallenge {
  requiresTwoFactor: unknown;
  ticket: string;
}

/** What `login` answers: a taken-over token answer, or anything else unchanged. */
export type LoginResult = TokenResponse | TwoFactorChallenge | Record<string, unknown> | null;

export interface HdPlan {
  months: number;
}

export interface AccountTransaction {
  description: string;
  type: string;
  /** The one snake_case key of the API. */
  created_at: string;
  amount: number;
}

/** Payment methods: a list of objects, or an object of flags keyed by gateway. */
export type PaymentGateways = Array<Record<string, unknown>> | Record<string, unknown>;

/** The answer of GET /api/v1/account. */
export interface AccountDetails {
  user: AccountUser;
  capeEligible: boolean;
  capeThreshold?: number | null;
  hdPlans?: HdPlan[] | null;
  transactions: AccountTransaction[];
  supportTelegram?: string | null;
  gateways: PaymentGateways;
}

export interface SocialLinks {
  telegram?: string | null;
  discord?: string | null;
  vk?: string | null;
}

/** One entry of the profile list. */
export interface ProfileSummary {
  id: string;
  displayName: string;
  priority: number;
  minecraftVersion: string;
  description: string;
  iconUrl?: string | null;
  socialLinks?: SocialLinks | null;
}

export interface ProfileList {
  profiles: ProfileSummary[];
}

export interface ServerStatus {
  online: boolean;
  players: number;
  capacity?: number | null;
  checkedAt: string;
}

export interface LauncherConfig {
  /** Three numbers joined by dots: major, minor, patch. */
  minimumLauncherVersion: string;
}

/** Handed to `launch_minecraft` as `username`, `uuid` and `gameSessionToken`. */
export interface GameSession {
  username: string;
  uuid: string;
  token: string;
}

export interface TwoFactorSetup {
  otpauthUri: string;
  secret: string;
  setupToken: string;
}

export interface ReauthResult {
  reauthToken: string;
}

/** The answer of enabling or disabling two-factor sign-in. */
export interface UserResult {
  user: AccountUser;
}

/** The body of the account operation `hd-character`, members in this order. */
export interface HdCharacterSettings {
  enabled: boolean;
  size: number;
  separation: number;
  height: number;
  depth: number;
  cleavage: number;
  bounce: number;
  floppiness: number;
  physics: boolean;
  independent: boolean;
  showInArmor: boolean;
  armorPhysicsOverride: boolean;
}

/** The last path segment of POST /api/v1/account/<operation>. */
export type AccountOperation =
  | "skin"
  | "model"
  | "cape"
  | "hd-character"
  | "hd-subscription"
  | "email"
  | "password"
  | "deposit";

/** The answer of every account operation. */
export interface AccountOperationResult {
  user?: AccountUser | null;
  message?: string | null;
  /** For `deposit`: the payment page address is `paymentUrl`, else `redirectUrl`, else `url`. */
  paymentUrl?: string | null;
  redirectUrl?: string | null;
  url?: string | null;
}

/** The body of a failed answer. */
export interface ApiError {
  error: { code: string; message: string };
}

export type FilePolicy = string;

/** One file of a signed manifest, as far as the page reads it. */
export interface ManifestFile {
  path: string;
  policy: FilePolicy;
  type?: string | null;
  defaultEnabled?: boolean | null;
  displayName?: string | null;
  version?: string | null;
  description?: string | null;
  iconUrl?: string | null;
  [member: string]: unknown;
}

export interface ManifestMemory {
  minimumMb: number;
  maximumMb: number;
  [member: string]: unknown;
}

/** The signed content of a profile manifest, as far as the page reads it. */
export interface ProfileManifest {
  files: ManifestFile[];
  profileVersion: string;
  memory: ManifestMemory;
  [member: string]: unknown;
}

/**
 * The answer of the manifest endpoint: the signed manifest envelope. The page hands it unchanged
 * to `prepare_profile` and `launch_minecraft` (as `envelope`) and reads only the content above.
 */
export interface SignedManifest {
  manifest: ProfileManifest;
  /** Standard Base64 of the Ed25519 signature. */
  signature: string;
  algorithm: string;
  keyId: string;
}

/** The registration form as sent to POST /api/v1/auth/register. */
export interface RegistrationRequest {
  username: string;
  email: string;
  password: string;
  terms: boolean;
  privacy: boolean;
}

/** The caller's part of a request. */
export interface RequestOptions {
  method?: "GET" | "POST" | "PUT" | "PATCH" | "DELETE";
  /** Sent as it stands; build it with JSON.stringify. */
  body?: string;
  headers?: Record<string, string>;
}
