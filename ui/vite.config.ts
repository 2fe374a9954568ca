import react from "@vitejs/plugin-react";
import { defineConfig } from "vitest/config";
import { projectVersion } from "./projectVersion.mjs";

export default defineConfig({
  plugins: [react()],
  define: { __VELK_VERSION__: JSON.stringify(projectVersion()) },
  // The page is served from the desktop shell's own origin, so every asset path is absolute.
  base: "/",
  build: {
    // No module-preload polyfill: it would be an inline script, which the page's policy refuses.
    modulePreload: { polyfill: false },
    assetsInlineLimit: 0,
  },
  test: {
    environment: "node",
    // Browser tests under e2e/ run in Chromium through node:test, not here.
    include: ["src/**/*.test.{ts,tsx}"],
    setupFiles: ["src/testSetup.ts"],
  },
});
