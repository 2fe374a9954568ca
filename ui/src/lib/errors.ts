// Failures reach the page as Error objects (requests, the page's own checks) or as the raw values a
// command rejected with (usually the back end's display text).

/** The text to show for a failure, unchanged. */
export function errorText(reason: unknown): string {
  if (reason instanceof Error) return reason.message;
  if (typeof reason === "string") return reason;
  if (reason && typeof reason === "object" && typeof (reason as { message?: unknown }).message === "string") {
    return (reason as { message: string }).message;
  }
  return String(reason);
}
