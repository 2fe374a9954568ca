/** The community web site (a deployment setting; the page paths under it are fixed). */
export const communitySiteOrigin: string =
  ((import.meta.env.VITE_VELK_SITE_ORIGIN as string | undefined) ?? "").trim() || "https://zorvek.example";

/** An address on the community web site. */
export function communitySitePage(path: string): string {
  return communitySiteOrigin.replace(/\/+$/, "") + path;
}
