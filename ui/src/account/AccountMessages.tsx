import { useEffect, useRef } from "react";
import type { AccountActions, MessagePlace } from "./useAccountActions";

/**
 * The error and notice lines of the account page, shown only in their own place; a line that
 * appears is scrolled into view inside the page.
 */
export function AccountMessages({ actions, place }: { actions: AccountActions; place: MessagePlace }) {
  const { error, notice } = actions;
  const shown = actions.place === place;
  const lines = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (shown && (error || notice)) lines.current?.scrollIntoView?.({ block: "nearest" });
  }, [shown, error, notice]);
  if (!shown || (!error && !notice)) return null;
  return (
    <div className="account-messages" ref={lines}>
      {error && (
        <div className="design-error" role="alert">
          {error}
        </div>
      )}
      {notice && (
        <div className="design-notice" role="status">
          {notice}
        </div>
      )}
    </div>
  );
}
