import { Blocks, Cog, Download, MemoryStick, Monitor, Radio, RotateCcw, Settings, Terminal, X } from "lucide-react";
import { useEffect, useRef, useState, type ReactNode } from "react";
import type { ManifestFile, SignedManifest } from "../lib/apiTypes";
import { invoke, isDesktopShell } from "../lib/bridge";
import { addonNameFromPath, parseDecimal } from "../lib/format";
import type { LauncherSettings } from "../lib/settings";
import { useDialogFocus } from "../lib/useDialogFocus";

/** How long the closing animation runs before the panel goes. */
export const CLOSE_DELAY_MS = 180;
export const MEMORY_STEP_MB = 512;
const DEFAULT_MEMORY_BOUNDS = { minimumMb: 2048, maximumMb: 16384 };

export interface SettingsModalProps {
  settings: LauncherSettings;
  /** The selected profile's manifest envelope as last fetched; its memory bounds limit the slider. */
  manifest: SignedManifest | null;
  /** The manifest's optional add-ons, in manifest order. */
  addons: ManifestFile[];
  /** Paths of the add-ons switched off. */
  disabledPaths: ReadonlySet<string>;
  /** Stores one add-on switch at once (not undone by cancelling). */
  onAddonToggle: (path: string, enabled: boolean) => void;
  onSave: (settings: LauncherSettings) => void;
  onClose: () => void;
}

type Tab = "general" | "addons";

function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

function sizeText(value: number | null): string {
  return value === null ? "" : String(value);
}

function sizeValue(text: string): number | null {
  return text === "" ? null : parseDecimal(text);
}

interface RowProps {
  className?: string;
  icon: ReactNode;
  title: string;
  note: string;
  children: ReactNode;
}

function SettingRow({ className, icon, title, note, children }: RowProps) {
  return (
    <label className={className ? `setting-row ${className}` : "setting-row"}>
      <span className="setting-text">
        {icon}
        <strong>{title}</strong>
        <small>{note}</small>
      </span>
      {children}
    </label>
  );
}

function isResourcePack(file: ManifestFile): boolean {
  return file.type === "resource_pack";
}

/** The add-on's picture; a picture that does not load gives way to the icon of its type. */
function AddonIcon({ file, pack }: { file: ManifestFile; pack: boolean }) {
  const [failedUrl, setFailedUrl] = useState<string | null>(null);
  const url = file.iconUrl;
  return (
    <span className="addon-icon">
      {url && url !== failedUrl ? (
        <img src={url} alt="" onError={() => setFailedUrl(url)} />
      ) : pack ? (
        <Download size={22} />
      ) : (
        <Blocks size={22} />
      )}
    </span>
  );
}

interface AddonCardProps {
  file: ManifestFile;
  enabled: boolean;
  onToggle: (path: string, enabled: boolean) => void;
}

function AddonCard({ file, enabled, onToggle }: AddonCardProps) {
  const pack = isResourcePack(file);
  const name = file.displayName || addonNameFromPath(file.path);
  return (
    <label className="addon-card">
      <AddonIcon file={file} pack={pack} />
      <span>
        <span className="addon-heading">
          <strong>{name}</strong>
          {file.version ? ` v${file.version}` : null}
        </span>
        <small>{file.description || (pack ? "Опциональный ресурспак профиля" : "Опциональный мод профиля")}</small>
        <small>
          {pack ? "Ресурспак" : "Мод"}
          {file.defaultEnabled === false ? " · изначально выключен" : " · изначально включён"}
        </small>
      </span>
      <input type="checkbox" checked={enabled} onChange={(event) => onToggle(file.path, event.target.checked)} />
    </label>
  );
}

/** The settings panel: edits a private copy that only "Сохранить" hands back. */
export function SettingsModal({
  settings,
  manifest,
  addons,
  disabledPaths,
  onAddonToggle,
  onSave,
  onClose,
}: SettingsModalProps) {
  const [draft, setDraft] = useState<LauncherSettings>(() => ({ ...settings }));
  const [tab, setTab] = useState<Tab>("general");
  const [closing, setClosing] = useState(false);
  const [widthText, setWidthText] = useState(() => sizeText(settings.windowWidth));
  const [heightText, setHeightText] = useState(() => sizeText(settings.windowHeight));
  const draftRef = useRef(draft);
  draftRef.current = draft;
  const timer = useRef<ReturnType<typeof setTimeout> | undefined>(undefined);

  useEffect(() => () => clearTimeout(timer.current), []);

  const memory = manifest?.manifest?.memory ?? DEFAULT_MEMORY_BOUNDS;
  const low = memory.minimumMb;
  const high = memory.maximumMb;

  const update = (change: Partial<LauncherSettings>) => setDraft((current) => ({ ...current, ...change }));

  const finish = (action: () => void) => {
    if (closing) return;
    setClosing(true);
    timer.current = setTimeout(action, CLOSE_DELAY_MS);
  };
  const close = () => finish(onClose);
  const save = () => finish(() => onSave(draftRef.current));
  const panel = useRef<HTMLElement>(null);
  useDialogFocus(panel, { onEscape: close });

  const requestRepair = () => {
    if (isDesktopShell()) invoke("request_full_repair").catch(() => undefined);
  };

  return (
    <div
      className={closing ? "modal closing" : "modal"}
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <section ref={panel} role="dialog" aria-modal="true" aria-label="Настройки" tabIndex={-1}>
        <header>
          <Settings size={21} />
          <div>
            <strong>Настройки</strong>
            <small>Игра и модификации</small>
          </div>
          <button type="button" aria-label="Закрыть настройки" onClick={close}>
            <X size={19} />
          </button>
        </header>
        <nav className="settings-tabs" aria-label="Разделы настроек">
          <button type="button" className={tab === "general" ? "active" : undefined} onClick={() => setTab("general")}>
            <Settings size={16} /> Основные
          </button>
          <button type="button" className={tab === "addons" ? "active" : undefined} onClick={() => setTab("addons")}>
            <Blocks size={16} /> Дополнения
            {addons.length > 0 && <span>{addons.length}</span>}
          </button>
        </nav>
        {/* One body per tab, so that each opens at its top. */}
        <div className="settings-body" key={tab}>
          {tab === "general" ? (
            <>
              <SettingRow icon={<MemoryStick size={19} />} title="Оперативная память" note={`${draft.memoryMb} МБ`}>
                <input
                  type="range"
                  min={low}
                  max={high}
                  step={MEMORY_STEP_MB}
                  value={clamp(draft.memoryMb, low, high)}
                  onChange={(event) => update({ memoryMb: Number(event.target.value) })}
                />
              </SettingRow>
              <SettingRow icon={<Monitor size={19} />} title="Размер окна" note="По умолчанию: авто × авто">
                <div className="resolution-inputs">
                  <input
                    type="text"
                    inputMode="numeric"
                    placeholder="авто"
                    aria-label="Ширина окна"
                    value={widthText}
                    onChange={(event) => {
                      setWidthText(event.target.value);
                      update({ windowWidth: sizeValue(event.target.value) });
                    }}
                  />
                  <b>×</b>
                  <input
                    type="text"
                    inputMode="numeric"
                    placeholder="авто"
                    aria-label="Высота окна"
                    value={heightText}
                    onChange={(event) => {
                      setHeightText(event.target.value);
                      update({ windowHeight: sizeValue(event.target.value) });
                    }}
                  />
                </div>
              </SettingRow>
              <SettingRow
                className="checkbox-setting"
                icon={<Monitor size={19} />}
                title="Полноэкранный режим"
                note="Запустить Minecraft во весь экран"
              >
                <input
                  type="checkbox"
                  checked={draft.fullscreen}
                  onChange={(event) => update({ fullscreen: event.target.checked })}
                />
              </SettingRow>
              <SettingRow
                className="checkbox-setting"
                icon={<Radio size={19} />}
                title="Автоматический вход"
                note="Сразу подключиться к серверу профиля"
              >
                <input
                  type="checkbox"
                  checked={draft.autoConnect}
                  onChange={(event) => update({ autoConnect: event.target.checked })}
                />
              </SettingRow>
              <SettingRow
                className="checkbox-setting"
                icon={<Terminal size={19} />}
                title="Логи игры"
                note="Открыть отдельное окно логов"
              >
                <input
                  type="checkbox"
                  checked={draft.showLogsOnLaunch}
                  onChange={(event) => update({ showLogsOnLaunch: event.target.checked })}
                />
              </SettingRow>
              <SettingRow
                className="jvm-setting"
                icon={<Cog size={19} />}
                title="Дополнительные JVM-аргументы"
                note="Если не знаете, что это, не трогайте."
              >
                <input
                  type="text"
                  placeholder="По умолчанию пусто"
                  value={draft.additionalJvmArguments}
                  onChange={(event) => update({ additionalJvmArguments: event.target.value })}
                />
              </SettingRow>
              <button type="button" className="repair" onClick={requestRepair}>
                <RotateCcw size={16} /> Проверить все файлы при следующем запуске
              </button>
            </>
          ) : (
            <>
              <div className="addons-intro">
                <Blocks size={20} />
                <div>
                  <strong>Дополнения профиля</strong>
                  <small>Отключённые дополнения не скачиваются и не попадают в игру.</small>
                </div>
              </div>
              {addons.length > 0 ? (
                <div className="addon-list">
                  {addons.map((file) => (
                    <AddonCard
                      key={file.path}
                      file={file}
                      enabled={!disabledPaths.has(file.path)}
                      onToggle={onAddonToggle}
                    />
                  ))}
                </div>
              ) : (
                <div className="addons-empty">
                  <Blocks size={28} />
                  <strong>Дополнений пока нет</strong>
                  <small>Для этого профиля ничего настраивать не требуется.</small>
                </div>
              )}
            </>
          )}
        </div>
        <footer>
          <button type="button" onClick={close}>
            Отмена
          </button>
          <button type="button" className="save" onClick={save}>
            Сохранить
          </button>
        </footer>
      </section>
    </div>
  );
}
