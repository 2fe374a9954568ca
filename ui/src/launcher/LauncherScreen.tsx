// The main window's screen: session restore, then the sign-in host or the launcher with its
// profiles, server status, play flow, account page and settings panel.
import { useEffect, useRef, useState, type CSSProperties } from "react";
import { AccountPage } from "../account/AccountPage";
import { SkinPreview } from "../account/SkinPreview";
import { AuthScreenHost } from "../auth/AuthScreenHost";
import { LoadingScreen } from "../shell/LoadingScreen";
import { apiClient } from "../lib/apiClient";
import type { AccountUser, ProfileSummary, ServerStatus, SignedManifest } from "../lib/apiTypes";
import { appVersion, currentWindow, invoke, isDesktopShell, platform } from "../lib/bridge";
import { errorText } from "../lib/errors";
import { isVersionOlder, launcherBuildVersion } from "../lib/format";
import {
  loadOptionalFileOverrides,
  loadSettings,
  saveOptionalFileOverrides,
  saveSettings,
  type LauncherSettings,
  type OptionalFileOverrides,
} from "../lib/settings";
import { SettingsModal } from "../settings/SettingsModal";
import { HERO_PICTURE } from "../shell/heroPicture";
import { TitleBar } from "../shell/TitleBar";
import { AccountArea, ProfileSwitcher } from "./LauncherHeader";
import { EDIT_PICTURE } from "./launcherPictures";
import {
  disabledOptionalPaths,
  exitMessage,
  failureFullText,
  idleProgress,
  isBusy,
  optionalAddons,
  orderProfiles,
  protectedFilesMessage,
  selectedProfile,
  statusForStage,
  updatePercent,
  type LaunchStatus,
  type LauncherProgress,
} from "./launchModel";
import { runPlayFlow } from "./playFlow";
import { ProfilePanel } from "./ProfilePanel";
import { ServerCards } from "./ServerCards";
import { Socials } from "./Socials";
import { useShellEvents } from "./useShellEvents";

/** How often the selected server's status is asked again. */
export const STATUS_POLL_MS = 300_000;

interface PendingUpdate {
  version: string;
  notes: string;
}

/** Whether two answers describe the player alike, whatever the order of their members. */
function samePlayer(a: AccountUser | null, b: AccountUser): boolean {
  if (!a) return false;
  const keys = new Set([...Object.keys(a), ...Object.keys(b)]);
  return [...keys].every((key) => JSON.stringify(a[key as keyof AccountUser]) === JSON.stringify(b[key as keyof AccountUser]));
}

export function LauncherScreen() {
  const [restoring, setRestoring] = useState(true);
  const [user, setUser] = useState<AccountUser | null>(null);
  const [profiles, setProfiles] = useState<ProfileSummary[]>([]);
  const [selectedId, setSelectedId] = useState("");
  const [manifest, setManifest] = useState<SignedManifest | null>(null);
  const [serverStatus, setServerStatus] = useState<ServerStatus | null>(null);
  const [launchStatus, setLaunchStatus] = useState<LaunchStatus>("idle");
  const [progress, setProgress] = useState<LauncherProgress>(idleProgress);
  const [message, setMessage] = useState("");
  // Shown on the sign-in screen: why the last sign-out could not delete the stored credential.
  const [signOutError, setSignOutError] = useState("");
  const [settingsOpen, setSettingsOpen] = useState(false);
  const [accountShown, setAccountShown] = useState(false);
  const [accountMenuOpen, setAccountMenuOpen] = useState(false);
  const [profileMenuOpen, setProfileMenuOpen] = useState(false);
  const [paymentRequests, setPaymentRequests] = useState(0);
  const [pendingUpdate, setPendingUpdate] = useState<PendingUpdate | null>(null);
  const [shownVersion, setShownVersion] = useState(launcherBuildVersion);
  const [installingUpdate, setInstallingUpdate] = useState(false);
  const [updateProgress, setUpdateProgress] = useState(0);
  const [launchBlocked, setLaunchBlocked] = useState(false);
  const [settings, setSettings] = useState<LauncherSettings>(() => loadSettings());
  const [overrides, setOverrides] = useState<OptionalFileOverrides>(() => loadOptionalFileOverrides());
  const selfUpdateStarted = useRef(false);
  const flowRunning = useRef(false);
  const exitSeen = useRef(false);
  const updateWaiting = useRef(false);
  // The end of the game the running press started: settled by `minecraft-exited` with what the
  // player was told. A stop by the protected-files check says more than the exit code after it.
  const gameEnd = useRef<((told: string | undefined) => void) | null>(null);
  const stoppedFor = useRef<string | undefined>(undefined);

  const selected = selectedProfile(profiles, selectedId);
  const selectedProfileId = selected?.id;
  const busy = isBusy(launchStatus);

  // Session restore, the update check and the shell's version, once per screen.
  useEffect(() => {
    let active = true;
    apiClient.restore().then(
      (tokens) => {
        if (!active) return;
        if (tokens) setUser(tokens.user);
        setRestoring(false);
      },
      () => active && setRestoring(false),
    );
    if (isDesktopShell()) {
      // Why the last game ended (or its launch was refused), left by the launcher before this one
      // as it restarted for its update.
      invoke<string | null>("take_launcher_notice").then(
        (notice) => active && typeof notice === "string" && notice !== "" && setMessage(notice),
        () => undefined,
      );
      invoke<PendingUpdate | null>("check_launcher_update").then(
        (update) => active && setPendingUpdate(update ?? null),
        () => undefined,
      );
      appVersion().then(
        (version) => active && typeof version === "string" && version !== "" && setShownVersion(version),
        () => undefined,
      );
    }
    return () => {
      active = false;
    };
  }, []);

  useShellEvents({
    "launcher-progress": (payload) => {
      const next = payload as LauncherProgress;
      setProgress(next);
      const status = statusForStage(next.stage);
      if (status) setLaunchStatus(status);
    },
    "launcher-update-progress": (payload) => {
      const { downloaded, total } = payload as { downloaded: number; total: number };
      setUpdateProgress(updatePercent(downloaded, total));
    },
    // The downloaded update waits for the game (or the press under way) to end.
    "launcher-update-waiting": () => {
      updateWaiting.current = true;
      setMessage("Обновление лаунчера загружено и будет установлено после закрытия игры.");
    },
    "protected-files-changed": (payload) => {
      const { paths, terminated } = payload as { paths: string[]; terminated: boolean };
      const text = protectedFilesMessage(paths, terminated);
      if (terminated) stoppedFor.current = text;
      setMessage(text);
    },
    "minecraft-exited": (payload) => {
      exitSeen.current = true;
      setLaunchStatus("idle");
      currentWindow
        .show()
        .then(() => currentWindow.setFocus())
        .catch(() => undefined);
      const text = exitMessage((payload as { exitCode: number | null }).exitCode);
      if (text) setMessage(text);
      gameEnd.current?.(stoppedFor.current ?? text);
      gameEnd.current = null;
    },
  });

  // Profiles and the launcher configuration.
  useEffect(() => {
    if (!user) return;
    let active = true;
    Promise.all([apiClient.profiles(), apiClient.launcherConfig()]).then(
      ([list, config]) => {
        if (!active) return;
        const ordered = orderProfiles(list.profiles);
        setProfiles(ordered);
        setSelectedId((id) => (id !== "" ? id : (ordered[0]?.id ?? "")));
        const blocked = isVersionOlder(shownVersion, config.minimumLauncherVersion);
        setLaunchBlocked(blocked);
        if (blocked && !pendingUpdate) {
          setMessage(`Требуется VELK Launcher ${config.minimumLauncherVersion} или новее.`);
        }
      },
      (reason: unknown) => active && setMessage(errorText(reason)),
    );
    return () => {
      active = false;
    };
  }, [user, pendingUpdate, shownVersion]);

  // The selected profile's manifest, and its server status now and every few minutes.
  useEffect(() => {
    if (!user || selectedProfileId === undefined) return;
    let active = true;
    setManifest(null);
    setServerStatus(null);
    apiClient.manifest(selectedProfileId).then(
      (answer) => active && setManifest(answer),
      (reason: unknown) => setMessage(failureFullText(reason)),
    );
    const poll = () =>
      apiClient.serverStatus(selectedProfileId).then(
        (status) => active && setServerStatus(status),
        () => active && setServerStatus({ online: false, players: 0, checkedAt: new Date().toISOString() }),
      );
    void poll();
    const timer = setInterval(poll, STATUS_POLL_MS);
    return () => {
      active = false;
      clearInterval(timer);
    };
  }, [user, selectedProfileId]);

  // A found update installs itself, once per screen, without asking; only once the stored
  // sign-in has been restored, since the install ends the launcher, and an end in the middle of
  // a token rotation would lose the new token and so the sign-in.
  useEffect(() => {
    if (!pendingUpdate || restoring || selfUpdateStarted.current) return;
    selfUpdateStarted.current = true;
    setLaunchBlocked(true);
    setInstallingUpdate(true);
    setUpdateProgress(0);
    setMessage("");
    invoke<null>("install_launcher_update").then(
      () => undefined,
      (reason: unknown) => {
        setMessage(errorText(reason));
        setInstallingUpdate(false);
      },
    );
  }, [pendingUpdate, restoring]);

  const launchGame = () => {
    if (!selected) return;
    if (!isDesktopShell()) {
      setMessage("Запуск Minecraft доступен в desktop-версии лаунчера.");
      return;
    }
    if (flowRunning.current || launchBlocked) return;
    flowRunning.current = true;
    exitSeen.current = false;
    stoppedFor.current = undefined;
    const ended = new Promise<string | undefined>((resolve) => {
      gameEnd.current = resolve;
    });
    setProfileMenuOpen(false);
    const request = { profile: selected, settings, overrides: overrides[selected.id] ?? {}, platform: platform() };
    void runPlayFlow(request, {
      setStatus: setLaunchStatus,
      setProgress,
      setMessage,
      exitSeen: () => exitSeen.current,
      gameEnded: () => ended,
      updateWaiting: () => updateWaiting.current,
    }).finally(() => {
      flowRunning.current = false;
    });
  };

  const setOptionalFileEnabled = (path: string, enabled: boolean) => {
    if (selectedProfileId === undefined) return;
    const next = { ...overrides, [selectedProfileId]: { ...overrides[selectedProfileId], [path]: enabled } };
    setOverrides(next);
    try {
      saveOptionalFileOverrides(next);
    } catch {
      // Storage that refuses the write keeps the choice for this session only.
    }
  };

  const launcherRoot = useRef<HTMLDivElement>(null);
  // Nobody is signed in from now on. The web view takes a text's tooltip down only when the
  // pointer moves, or when the element under it loses its box while still in the page: hidden and
  // laid out before it goes, the launcher takes its tooltips with it.
  const leave = () => {
    const root = launcherRoot.current;
    if (root) {
      root.style.display = "none";
      void root.offsetWidth;
    }
    setUser(null);
  };

  const signOut = () => {
    setAccountMenuOpen(false);
    setSignOutError("");
    apiClient
      .logout()
      .catch((reason: unknown) => setSignOutError(errorText(reason)))
      .then(leave);
  };

  if (restoring) return <LoadingScreen label="Восстанавливаем сессию" />;
  if (!user)
    return (
      <AuthScreenHost
        notice={signOutError}
        onSignIn={(signedIn: AccountUser) => {
          setSignOutError("");
          setUser(signedIn);
        }}
      />
    );

  const addons = optionalAddons(manifest, platform());
  const disabledAddons = new Set(disabledOptionalPaths(addons, selected ? (overrides[selected.id] ?? {}) : {}));
  const heroStyle = { "--hero-image": `url("${HERO_PICTURE}")` } as CSSProperties;

  return (
    <div className="launcher" style={heroStyle} ref={launcherRoot}>
      <TitleBar />
      <div className="hero-shade" />
      <header className="launcher-header">
        <ProfileSwitcher
          profiles={profiles}
          selectedId={selectedProfileId}
          open={profileMenuOpen}
          onToggle={() => setProfileMenuOpen((open) => !open)}
          onSelect={(id) => {
            setSelectedId(id);
            setProfileMenuOpen(false);
          }}
        />
        <AccountArea
          user={user}
          open={accountMenuOpen}
          onToggle={() => setAccountMenuOpen((open) => !open)}
          onShowAccount={() => {
            setAccountShown(true);
            setAccountMenuOpen(false);
          }}
          onShowServers={() => {
            setAccountShown(false);
            setAccountMenuOpen(false);
          }}
          onSignOut={signOut}
          onTopUp={() => {
            setAccountShown(true);
            setPaymentRequests((count) => count + 1);
          }}
        />
      </header>
      {accountShown ? (
        <AccountPage
          user={user}
          // An operation's answer and the details read after it carry the same player: only a
          // player that differs reads the profiles and the server again.
          onUserChange={(next: AccountUser) => setUser((current) => (samePlayer(current, next) ? current : next))}
          onSignOut={leave}
          onClose={() => setAccountShown(false)}
          paymentRequests={paymentRequests}
          onPaymentOpened={() => setPaymentRequests(0)}
        />
      ) : (
        <>
          <main className="profile-stage">
            <ProfilePanel
              profile={selected}
              serverStatus={serverStatus}
              launchStatus={launchStatus}
              progress={progress}
              message={message}
              updating={launchBlocked}
              onPlay={launchGame}
              onOpenSettings={() => setSettingsOpen(true)}
            />
            <aside className="welcome-card design-card">
              <small>Добро пожаловать</small>
              <strong title={user.username}>{user.username}</strong>
              <SkinPreview user={user} compact />
              <button
                type="button"
                className="character-edit-button"
                aria-label="Личный кабинет"
                onClick={() => setAccountShown(true)}
              >
                <img src={EDIT_PICTURE} alt="" />
              </button>
            </aside>
          </main>
          <ServerCards
            profiles={profiles}
            selectedId={selectedProfileId}
            serverStatus={serverStatus}
            busy={busy}
            onSelect={setSelectedId}
          />
        </>
      )}
      <Socials links={selected?.socialLinks} />
      <p className="launcher-version">
        VELK Launcher {shownVersion}
        {installingUpdate && ` · обновление ${updateProgress}%`}
      </p>
      {settingsOpen && (
        <SettingsModal
          settings={settings}
          manifest={manifest}
          addons={addons}
          disabledPaths={disabledAddons}
          onAddonToggle={setOptionalFileEnabled}
          onSave={(saved: LauncherSettings) => {
            setSettings(saved);
            try {
              saveSettings(saved);
            } catch {
              // Storage that refuses the write keeps the settings for this session only.
            }
            setSettingsOpen(false);
          }}
          onClose={() => setSettingsOpen(false)}
        />
      )}
    </div>
  );
}
