// The profile panel: the server's status, the launch progress, the play and settings buttons and
// the message line.
import { Download, Play, Radio, Settings, Users } from "lucide-react";
import { type RefObject, useCallback, useEffect, useRef } from "react";
import type { ProfileSummary, ServerStatus } from "../lib/apiTypes";
import { formatSize } from "../lib/format";
import { isBusy, progressPercent, serverLabel, statusText, type LaunchStatus, type LauncherProgress } from "./launchModel";
import { SETTINGS_PICTURE } from "./launcherPictures";

function ServerLine({ status }: { status: ServerStatus | null }) {
  return (
    <div className="server-online">
      <span className={status?.online ? "online" : "offline"}>
        <Radio size={15} />
      </span>
      <small>СЕРВЕР</small>
      <strong>{status === null ? "Проверяем…" : status.online ? `${status.players} онлайн` : "Недоступен"}</strong>
      {typeof status?.capacity === "number" && (
        <span className="capacity">
          <Users size={13} />
          {status.capacity}
        </span>
      )}
    </div>
  );
}

function StatusArea({ status, progress }: { status: LaunchStatus; progress: LauncherProgress }) {
  const percent = progressPercent(status, progress);
  const indeterminate = progress.totalBytes === 0 && isBusy(status);
  const text = statusText(status, progress);
  return (
    <div className="status-area">
      <div className="status-line">
        <span title={text}>{text}</span>
        <strong>{percent}%</strong>
      </div>
      <div className="progress" role="progressbar" aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
        <i className={indeterminate ? "indeterminate" : undefined} style={{ width: `${percent}%` }} />
      </div>
      {progress.totalFiles > 0 && (
        <small className="progress-files">
          {progress.completedFiles}/{progress.totalFiles} · {formatSize(progress.completedBytes)}
          {progress.bytesPerSecond ? ` · ${formatSize(progress.bytesPerSecond)}/с` : ""}
        </small>
      )}
    </div>
  );
}

/**
 * The message line. Each message gets an element of its own: the web view can leave glyphs of an
 * old text drawn under a new one changed in place. At most three lines are shown; the tooltip holds
 * the whole text, and so does the line while it has the keyboard focus. `focused` carries the
 * focus over to the line of the next message.
 */
function MessageLine({ message, focused }: { message: string; focused: RefObject<boolean> }) {
  const keepFocus = useCallback(
    (line: HTMLParagraphElement) => {
      if (focused.current) line.focus({ preventScroll: true });
      focused.current = false;
      return () => {
        focused.current = document.activeElement === line;
      };
    },
    [focused],
  );
  return (
    <p className="launch-error" title={message} tabIndex={0} ref={keepFocus}>
      <span>{message}</span>
    </p>
  );
}

export interface ProfilePanelProps {
  profile: ProfileSummary | undefined;
  serverStatus: ServerStatus | null;
  launchStatus: LaunchStatus;
  progress: LauncherProgress;
  message: string;
  /** The play button reads "ОБНОВЛЯЕМ ЛАУНЧЕР" and stays off. */
  updating: boolean;
  onPlay: () => void;
  onOpenSettings: () => void;
}

/** The play button's label, with the class that sizes its type (the longer labels take a smaller one). */
function playLabel(updating: boolean, status: LaunchStatus): [label: string, kind: string] {
  if (updating) return ["ОБНОВЛЯЕМ ЛАУНЧЕР", "updating"];
  if (status === "running") return ["ИГРА ЗАПУЩЕНА", "running"];
  if (status === "downloading") return ["ОБНОВЛЕНИЕ…", "downloading"];
  return ["ИГРАТЬ", ""];
}

export function ProfilePanel(props: ProfilePanelProps) {
  const { profile, serverStatus, launchStatus, progress, message, updating } = props;
  const ActionIcon = launchStatus === "downloading" ? Download : Play;
  const [label, labelKind] = playLabel(updating, launchStatus);
  const server = profile ? serverLabel(profile) : "";
  const messageFocused = useRef(false);
  // A line that went with no message after it hands its focus to nothing that comes later.
  useEffect(() => {
    if (message === "") messageFocused.current = false;
  }, [message]);
  return (
    <section className="profile-panel">
      <h1>
        Уникальная вселенная
        <br />
        Minecraft от Zorvek Revuvo
      </h1>
      <ServerLine status={serverStatus} />
      <StatusArea status={launchStatus} progress={progress} />
      <div className="launch-actions">
        <span className="selected-server-label" title={server || undefined}>
          {server}
        </span>
        <button
          type="button"
          className={labelKind ? `play ${labelKind}` : "play"}
          disabled={updating || !profile || isBusy(launchStatus)}
          onClick={props.onPlay}
        >
          <span className="launch-action-icon">
            <ActionIcon size={20} />
          </span>
          {label}
        </button>
        <button type="button" className="secondary-action" onClick={props.onOpenSettings}>
          <Settings size={20} />
          НАСТРОЙКИ
          <img className="settings-design-icon" src={SETTINGS_PICTURE} alt="" />
        </button>
      </div>
      {message !== "" && <MessageLine key={message} message={message} focused={messageFocused} />}
    </section>
  );
}
