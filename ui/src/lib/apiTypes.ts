// The JSON records of the launcher's API server. They come from the API document,
// docs/api/openapi.yaml, through src/lib/apiSchema.ts, which `npm run api-types` writes from it
// (a test keeps the two equal). Optional members may be absent or null; members not named are
// ignored.
import type { components, paths } from "./apiSchema";

type Schemas = components["schemas"];

export type SkinModel = Schemas["SkinModel"];

/** The account as the page shows it. */
export type AccountUser = Schemas["AccountUser"];

/** The answer of sign-in, registration, two-factor verification and refresh. */
export type TokenResponse = Schemas["TokenResponse"];

/** The sign-in answer when a second factor is needed; only the presence of `requiresTwoFactor` counts. */
export type TwoFactorChallenge = Schemas["TwoFactorChallenge"];

/** What `login` answers: a taken-over token answer, or anything else unchanged. */
export type LoginResult = TokenResponse | TwoFactorChallenge | Record<string, unknown> | null;

export type HdPlan = Schemas["HdPlan"];

export type AccountTransaction = Schemas["AccountTransaction"];

/** Payment methods: a list of objects, or an object of flags keyed by gateway. */
export type PaymentGateways = Schemas["PaymentGateways"];

/** The answer of GET /api/v1/account. */
export type AccountDetails = Schemas["AccountDetails"];

export type SocialLinks = Schemas["SocialLinks"];

/** One entry of the profile list. */
export type ProfileSummary = Schemas["ProfileSummary"];

export type ProfileList = Schemas["ProfileList"];

export type ServerStatus = Schemas["ServerStatus"];

export type LauncherConfig = Schemas["LauncherConfig"];

/** Handed to `launch_minecraft` as `username`, `uuid` and `gameSessionToken`. */
export type GameSession = Schemas["GameSession"];

export type TwoFactorSetup = Schemas["TwoFactorSetup"];

export type ReauthResult = Schemas["ReauthResult"];

/** The answer of enabling or disabling two-factor sign-in. */
export type UserResult = Schemas["UserResult"];

/** The body of the account operation `hd-character`, members in this order. */
export type HdCharacterSettings = Schemas["HdCharacterSettings"];

type OperationOf<Path> = Path extends `/api/v1/account/${infer Name}` ? Name : never;

/** The last path segment of POST /api/v1/account/<operation>: the document's account routes. */
export type AccountOperation = OperationOf<keyof paths>;

/** The answer of every account operation. For `deposit`: the payment page is `paymentUrl`, else `redirectUrl`, else `url`. */
export type AccountOperationResult = Schemas["AccountOperationResult"];

/** The body of a failed answer. */
export type ApiError = Schemas["ApiError"];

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
export type RegistrationRequest = Schemas["RegistrationRequest"];

/** The caller's part of a request. */
export interface RequestOptions {
  method?: "GET" | "POST" | "PUT" | "PATCH" | "DELETE";
  /** Sent as it stands; build it with JSON.stringify. */
  body?: string;
  headers?: Record<string, string>;
}

type Holds<T extends true> = T;
/**
 * The page reads only a part of the manifest (docs/profile-manifest.schema.json): every envelope
 * the document allows must fit that view, or the page build stops here.
 */
export type DocumentEnvelopeFitsView = Holds<Schemas["SignedManifest"] extends SignedManifest ? true : false>;
