/** Support is offered only through an HTTPS link on Telegram's short-link host. */
export function isTelegramLink(value: string | null | undefined): value is string {
  return typeof value === "string" && value.startsWith("https://t.me/");
}
