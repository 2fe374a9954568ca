import { useCallback, useEffect, useRef, useState } from "react";
import { apiClient } from "../lib/apiClient";
import type { AccountDetails, AccountOperation, AccountOperationResult, AccountUser } from "../lib/apiTypes";
import { errorText } from "../lib/errors";

export const SAVED_NOTICE = "Изменения сохранены.";

/**
 * Where the error and notice lines show: at the top of the page (the details, the appearance and
 * HD cards, which sit there) or inside the security form that was sent, so the player sees the
 * answer where they acted.
 */
export type MessagePlace = "page" | "email" | "password" | "two-factor";

/**
 * The account page's shared machinery: the details, the busy guard, the error and notice lines
 * and the account operations. Answers that arrive after the page has closed are dropped.
 */
export function useAccountActions(onUserChange: (user: AccountUser) => void) {
  const [details, setDetails] = useState<AccountDetails | null>(null);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const [notice, setNotice] = useState("");
  const [place, setPlace] = useState<MessagePlace>("page");
  const busyRef = useRef(false);
  const open = useRef(true);
  const userAction = useRef(onUserChange);
  userAction.current = onUserChange;

  useEffect(() => {
    open.current = true;
    return () => {
      open.current = false;
    };
  }, []);

  const passUser = useCallback((user: AccountUser) => {
    if (open.current) userAction.current(user);
  }, []);

  const reloadAccountDetails = useCallback(async () => {
    const answer = await apiClient.account();
    if (!open.current) return;
    setDetails(answer);
    passUser(answer.user);
  }, [passUser]);

  const runBusy = useCallback(async (action: () => Promise<void>, where: MessagePlace = "page") => {
    if (busyRef.current) return;
    busyRef.current = true;
    setBusy(true);
    setPlace(where);
    setError("");
    setNotice("");
    try {
      await action();
    } catch (reason) {
      if (open.current) setError(errorText(reason));
    } finally {
      busyRef.current = false;
      if (open.current) setBusy(false);
    }
  }, []);

  const runAccountOperation = useCallback(
    async (operation: AccountOperation, body: Record<string, unknown>, reauthToken?: string) => {
      const result: AccountOperationResult = await apiClient.accountOperation(operation, body, reauthToken);
      if (result?.user) passUser(result.user);
      if (open.current) setNotice(result?.message || SAVED_NOTICE);
      return result;
    },
    [passUser],
  );

  return {
    details,
    busy,
    error,
    notice,
    place,
    open,
    setDetails,
    setError,
    setNotice,
    passUser,
    runBusy,
    runAccountOperation,
    reloadAccountDetails,
  };
}

export type AccountActions = ReturnType<typeof useAccountActions>;
