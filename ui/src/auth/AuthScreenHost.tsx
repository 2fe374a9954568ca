import { AuthScreen } from "./AuthScreen";
import type { AccountUser } from "../lib/apiTypes";
import { TitleBar } from "../shell/TitleBar";

export interface AuthScreenHostProps {
  onSignIn: (user: AccountUser) => void;
  /** An error to show on the form when it opens (e.g. a sign-out that could not delete the credential). */
  notice?: string;
}

/** The sign-in screen with the window's title bar on top. */
export function AuthScreenHost({ onSignIn, notice }: AuthScreenHostProps) {
  return <AuthScreen onSignIn={onSignIn} titleBar={<TitleBar />} initialError={notice} />;
}
