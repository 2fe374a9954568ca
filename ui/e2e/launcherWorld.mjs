// A signed-in player for the launcher's browser tests: the API server is answered by Playwright's
// request routing, the desktop shell by the harness's fake bridge.
import { openPage } from "./harness.mjs";
import { projectVersion } from "../projectVersion.mjs";

export const API = process.env.VELK_TEST_API_ORIGIN ?? "https://api.zorvek.example";

export const profiles = [
  {
    id: "vanilla",
    displayName: "Ванилла",
    priority: 5,
    minecraftVersion: "1.20.4",
    description: "Чистая игра без модов",
  },
  {
    id: "fabric-main",
    displayName: "Nebrix Fabric",
    priority: 20,
    minecraftVersion: "1.21.1",
    description: "Основной сервер сообщества",
    socialLinks: { telegram: "https://t.me/velk", discord: "https://discord.gg/velk", vk: "https://vk.com/velk" },
  },
];

export const manifest = {
  manifest: {
    profileId: "fabric-main",
    files: [
      { path: "mods/minimap.jar", policy: "optional", type: "mod", displayName: "Миникарта" },
      { path: "mods/shaders.jar", policy: "optional", type: "mod", defaultEnabled: false },
    ],
    profileVersion: "2026.12.1",
    memory: { minimumMb: 1024, maximumMb: 4096 },
  },
  signature: "c2lnbmF0dXJl",
  algorithm: "Ed25519",
  keyId: "demo",
};

const user = { username: "Steve", email: "steve@example.test", balance: 250, twoFactorEnabled: false, hdSkinEnabled: false };

function defaultAnswers() {
  return {
    "POST /api/v1/auth/refresh": { accessToken: "access", refreshToken: `refresh-${"r".repeat(40)}`, user },
    "GET /api/v1/profiles": { profiles },
    "GET /api/v1/launcher/config": { minimumLauncherVersion: "0.6.0" },
    "GET /api/v1/profiles/fabric-main/manifest": manifest,
    "GET /api/v1/profiles/vanilla/manifest": manifest,
    "GET /api/v1/profiles/fabric-main/status": { online: true, players: 42, capacity: 200, checkedAt: "2026-12-15T10:00:00Z" },
    "GET /api/v1/profiles/vanilla/status": { online: false, players: 0, checkedAt: "2026-12-15T10:00:00Z" },
    "POST /api/v1/game/session": { username: "Steve", uuid: "0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0", token: "t".repeat(48) },
  };
}

const cors = {
  "access-control-allow-origin": "*",
  "access-control-allow-headers": "content-type, authorization, x-reauth-token",
  "access-control-allow-methods": "GET, POST",
};

/**
 * Opens the launcher signed in. `api` replaces answers by "METHOD /path" (a value, or a function
 * of the request answering one); `commands` replaces the shell's commands; `policy` as for openPage.
 */
export async function openLauncher({ api = {}, commands = {}, policy = false } = {}) {
  const answers = { ...defaultAnswers(), ...api };
  let routed;
  const routesReady = new Promise((resolve) => (routed = resolve));
  const page = await openPage({
    policy,
    commands: {
      bootstrap_launcher: () => null,
      // The session restore waits until the API routes below are in place.
      load_refresh_token: async () => {
        await routesReady;
        return `refresh-${"r".repeat(40)}`;
      },
      "shell:app.version": () => projectVersion(),
      check_launcher_update: () => null,
      prepare_profile: () => ({ profileDir: "/profiles/fabric-main", javaPath: "/runtimes/java/bin/java" }),
      launch_minecraft: () => 4242,
      ...commands,
    },
  });
  await routeApi(page, answers);
  routed();
  await page.waitForSelector(".launcher");
  return page;
}

/**
 * Answers the page's requests to the API origin from `answers` by "METHOD /path": a value, a
 * value with `status` and `json`, or a function of the request answering one; a path without an
 * answer is a 404. Records every request in `page.apiRequests`.
 */
export async function routeApi(page, answers) {
  page.apiRequests = [];
  await page.context().route(`${API}/**`, async (route) => {
    const request = route.request();
    if (request.method() === "OPTIONS") return route.fulfill({ status: 204, headers: cors });
    const path = new URL(request.url()).pathname;
    page.apiRequests.push({ method: request.method(), path, body: request.postDataJSON?.() ?? null });
    const answer = answers[`${request.method()} ${path}`];
    const body = typeof answer === "function" ? await answer(request) : answer;
    if (body === undefined) {
      return route.fulfill({ status: 404, headers: cors, json: { error: { code: "NOT_FOUND", message: "Не найдено" } } });
    }
    return route.fulfill({ status: body?.status ?? 200, headers: cors, json: body?.json ?? body });
  });
}
