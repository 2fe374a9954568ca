// One card per profile (a click selects it), then the card that invites new servers. The row
// scrolls sideways when the cards do not fit: the wheel moves it, keyboard focus brings a card whole
// into view (the page-wide focus reveal, which leaves a mouse press alone so that the press and the
// release land on the same card), and faded edges show where cards are hidden.
import { useRef } from "react";
import type { ProfileSummary, ServerStatus } from "../lib/apiTypes";
import { DEVELOPMENT_PICTURE } from "./launcherPictures";
import { serverCardImage } from "./launchModel";
import { useSideScroll } from "./sideScroll";

interface ServerCardsProps {
  profiles: ProfileSummary[];
  selectedId: string | undefined;
  serverStatus: ServerStatus | null;
  busy: boolean;
  onSelect: (id: string) => void;
}

function caption(selected: boolean, profile: ProfileSummary, status: ServerStatus | null): string {
  if (!selected) return `MINECRAFT ${profile.minecraftVersion}`;
  return status?.online ? `ИГРОКОВ ${status.players}` : "НЕТ СОЕДИНЕНИЯ";
}

export function ServerCards({ profiles, selectedId, serverStatus, busy, onSelect }: ServerCardsProps) {
  const row = useRef<HTMLDivElement>(null);
  const hidden = useSideScroll(row, profiles.length);
  const className = ["server-cards", hidden.before && "more-before", hidden.after && "more-after"].filter(Boolean).join(" ");
  return (
    <div className={className} ref={row}>
      {profiles.map((profile) => {
        const selected = profile.id === selectedId;
        const label = caption(selected, profile, serverStatus);
        return (
          <button
            type="button"
            key={profile.id}
            className={selected ? "server-design-card selected" : "server-design-card"}
            disabled={busy}
            onClick={() => onSelect(profile.id)}
          >
            <span
              className="server-design-image"
              style={{ backgroundImage: `url("${serverCardImage(profile.displayName)}")` }}
            >
              <small title={label}>{label}</small>
              {selected && <strong>ВЫБРАНО</strong>}
            </span>
            <strong title={profile.displayName}>{profile.displayName}</strong>
            <small title={profile.description}>{profile.description}</small>
          </button>
        );
      })}
      <div className="server-design-card development-card">
        <img src={DEVELOPMENT_PICTURE} alt="" />
        <strong>В разработке</strong>
        <small>Тут может быть ваш сервер!</small>
      </div>
    </div>
  );
}
