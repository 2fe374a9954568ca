// One press of the play button: fresh manifest, profile preparation, game session, game start,
// then the main window hides until the game's exit brings it back. The back end is told when a
// press begins and when the page has handled the game's end, so that a launcher update does not
// restart the launcher in between.
import { apiClient } from "../lib/apiClient";
import type { ProfileSummary, SignedManifest } from "../lib/apiTypes";
import { currentWindow, invoke } from "../lib/bridge";
import { errorText } from "../lib/errors";
import type { LauncherSettings } from "../lib/settings";
import {
  checkingProgress,
  clampMemory,
  disabledOptionalPaths,
  filesForPlatform,
  makeClientNonce,
  manifestContent,
  type LaunchStatus,
  type LauncherProgress,
  type Platform,
  type ProfileOverrides,
} from "./launchModel";

/** What the flow works with: everything as it was when the button was pressed. */
export interface PlayRequest {
  profile: ProfileSummary;
  settings: LauncherSettings;
  overrides: ProfileOverrides;
  platform: Platform | undefined;
}

export interface PlayHooks {
  setStatus(status: LaunchStatus): void;
  setProgress(progress: LauncherProgress): void;
  setMessage(message: string): void;
  /** True once `minecraft-exited` has arrived since this flow started. */
  exitSeen(): boolean;
  /**
   * Settles once the page has handled the end of the game this flow started (`minecraft-exited`),
   * with what the player was told about it, if anything.
   */
  gameEnded(): Promise<string | undefined>;
  /** True once the back end said that a downloaded update waits for play to end. */
  updateWaiting(): boolean;
}

interface PreparedProfile {
  profileDir: string;
  javaPath: string;
}

export async function runPlayFlow(request: PlayRequest, hooks: PlayHooks): Promise<void> {
  const { profile, settings, overrides, platform } = request;
  hooks.setMessage("");
  hooks.setStatus("checking");
  hooks.setProgress(checkingProgress);
  let begun = false;
  // What the player is told at the press's end; an update that waits for it restarts the launcher
  // right after, and hands the text to the launcher that starts next, which says it.
  let notice: string | undefined;
  try {
    await invoke<null>("begin_play_flow");
    begun = true;
    const envelope: SignedManifest = await apiClient.manifest(profile.id);
    const content = manifestContent(envelope);
    const disabledOptionalFiles = disabledOptionalPaths(filesForPlatform(envelope, platform), overrides);

    hooks.setStatus("downloading");
    const prepared = await invoke<PreparedProfile>("prepare_profile", {
      envelope,
      requestedDirectory: null,
      bandwidthLimitKbps: 0,
      disabledOptionalFiles,
    });

    hooks.setStatus("ready");
    const clientNonce = makeClientNonce();
    const session = await apiClient.gameSession(profile.id, content.profileVersion, clientNonce);

    hooks.setStatus("launching");
    const memoryMb = clampMemory(settings.memoryMb, content.memory);
    await invoke<number>("launch_minecraft", {
      envelope,
      profileDirectory: prepared.profileDir,
      javaPath: prepared.javaPath,
      username: session.username,
      uuid: session.uuid,
      gameSessionToken: session.token,
      clientNonce,
      memoryMb,
      showLogs: settings.showLogsOnLaunch,
      disabledOptionalFiles,
      windowWidth: settings.windowWidth,
      windowHeight: settings.windowHeight,
      fullscreen: settings.fullscreen,
      additionalJvmArguments: settings.additionalJvmArguments,
      autoConnect: settings.autoConnect,
    });
    // A game that has already exited brought the window back (and the status to idle): leave both.
    if (!hooks.exitSeen()) {
      hooks.setStatus("running");
      await currentWindow.hide();
    }
    // The press lasts until the page has handled the game's end, so that a waiting update does
    // not restart the launcher before the player has been told why the game ended.
    notice = await hooks.gameEnded();
  } catch (reason) {
    hooks.setStatus("error");
    notice = errorText(reason);
    hooks.setMessage(notice);
  } finally {
    const told = hooks.updateWaiting() && notice ? { notice } : {};
    if (begun) invoke<null>("end_play_flow", told).catch(() => undefined);
  }
}
