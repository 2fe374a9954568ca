// A signed-in player with two profiles, for launcher screen tests: the fake API server's answers
// and the fake shell's commands for a play flow that succeeds unless a test replaces a handler.
import type { ProfileSummary, SignedManifest } from "../lib/apiTypes";
import { launcherBuildVersion } from "../lib/format";
import { FakeApi, tokenAnswer } from "./fakeApi";
import { FakeShell } from "./fakeShell";

export const API_ORIGIN = "https://api.zorvek.example";

export const fabricProfile: ProfileSummary = {
  id: "fabric-main",
  displayName: "Nebrix Fabric",
  priority: 20,
  minecraftVersion: "1.21.1",
  description: "Основной сервер",
  socialLinks: { telegram: "https://t.me/velk", discord: "http://discord.example/plain", vk: "https://vk.com/velk" },
};

export const vanillaProfile: ProfileSummary = {
  id: "vanilla",
  displayName: "Ванилла 1.20.4",
  priority: 10,
  minecraftVersion: "1.20.4",
  description: "Без модов",
  // Every link HTTPS, listed in another order than the one they are shown in.
  socialLinks: { vk: "https://vk.com/vanilla", telegram: "https://t.me/vanilla", discord: "https://discord.gg/vanilla" },
};

/** A manifest with every kind of optional file the launch has to sort out. */
export function fabricManifest(): SignedManifest {
  const manifest = {
    profileId: "fabric-main",
    files: [
      { path: "mods/fabric-api.jar", policy: "required", type: "mod" },
      { path: "mods/minimap.jar", policy: "optional", type: "mod", displayName: "Миникарта" },
      { path: "mods/shaders.jar", policy: "optional", type: "mod", defaultEnabled: false },
      {
        path: "mods/windows-overlay.jar",
        policy: "optional",
        type: "mod",
        defaultEnabled: false,
        platforms: [{ os: "windows", arch: "any" }],
      },
      { path: "resourcepacks/hd.zip", policy: "optional", type: "resource_pack", defaultEnabled: true },
    ],
    profileVersion: "2026.12.1",
    memory: { minimumMb: 1024, maximumMb: 2048, recommendedMb: 2048 },
  };
  return { manifest, signature: "c2lnbmF0dXJl", algorithm: "Ed25519", keyId: "demo-2026" } as unknown as SignedManifest;
}

export const gameSession = { username: "player", uuid: "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", token: "t".repeat(48) };

/** The fake server and shell of a signed-in player; every answer can be replaced with `on`. */
export function signedInWorld(): { api: FakeApi; shell: FakeShell } {
  const api = new FakeApi(API_ORIGIN)
    .on("POST", "/api/v1/auth/refresh", tokenAnswer(1))
    .on("GET", "/api/v1/profiles", { status: 200, body: { profiles: [vanillaProfile, fabricProfile] } })
    .on("GET", "/api/v1/launcher/config", { status: 200, body: { minimumLauncherVersion: "0.6.0" } })
    .on("GET", "/api/v1/profiles/fabric-main/manifest", () => ({ status: 200, body: fabricManifest() }))
    .on("GET", "/api/v1/profiles/vanilla/manifest", () => ({ status: 200, body: fabricManifest() }))
    .on("GET", "/api/v1/profiles/fabric-main/status", {
      status: 200,
      body: { online: true, players: 17, capacity: 100, checkedAt: "2026-12-15T10:00:00Z" },
    })
    .on("GET", "/api/v1/profiles/vanilla/status", {
      status: 200,
      body: { online: false, players: 0, checkedAt: "2026-12-15T10:00:00Z" },
    })
    .on("POST", "/api/v1/game/session", { status: 200, body: gameSession });
  const shell = new FakeShell()
    .on("load_refresh_token", () => `refresh-0-${"r".repeat(40)}`)
    .on("check_launcher_update", () => null)
    .on("shell:app.version", () => launcherBuildVersion)
    .on("prepare_profile", () => ({ profileDir: "/data/profiles/fabric-main", javaPath: "/data/runtimes/java/bin/java" }))
    .on("launch_minecraft", () => 4242);
  return { api, shell };
}
