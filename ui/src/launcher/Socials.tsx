// The selected profile's community links; each shown only when it is an HTTPS address.
import { MessageCircle } from "lucide-react";
import type { SocialLinks } from "../lib/apiTypes";
import { isHttpsUrl } from "../lib/format";
import { DISCORD_LOGO, TELEGRAM_LOGO } from "./launcherPictures";

export function Socials({ links }: { links: SocialLinks | null | undefined }) {
  const entries = [
    { title: "Discord", url: links?.discord, icon: <img src={DISCORD_LOGO} alt="" /> },
    { title: "VK", url: links?.vk, icon: <MessageCircle size={18} /> },
    { title: "Telegram", url: links?.telegram, icon: <img src={TELEGRAM_LOGO} alt="" /> },
  ];
  return (
    <nav className="socials">
      {entries.map(
        ({ title, url, icon }) =>
          isHttpsUrl(url) && (
            <a key={title} href={url ?? undefined} title={title} target="_blank" rel="noreferrer">
              {icon}
            </a>
          ),
      )}
    </nav>
  );
}
