// One card per profile (a click selects it), then the card that invites new servers.
import type { ProfileSummary, ServerStatus } from "../lib/apiTypes";
import { DEVELOPMENT_PICTURE } from "./launcherPictures";
import { serverCardImage } from "./launchModel";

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
  return (
    <div className="server-cards">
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
