import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";
import { buildSettings, kPublicSpeechHub } from "./vite.config.ts";

// Unit tests of the front end: happy-dom in place of the web view, one module graph per file.
// The build settings are fixed test values, so no test depends on the machine's environment.
export default defineConfig({
  root: fileURLToPath(new URL("./ui", import.meta.url)),
  define: {
    __GANTROVE_BUILD__: JSON.stringify(
      buildSettings({
        GANTROVE_SUPPORT_EMAIL: "help@gantrove.test",
        GANTROVE_COMMUNITY_LINKS: "Community|https://community.gantrove.test/",
      }),
    ),
    __GANTROVE_SPEECH_HUB__: JSON.stringify(kPublicSpeechHub),
    __GANTROVE_TEST_BUILD__: "false",
  },
  test: {
    environment: "happy-dom",
    include: ["**/tests/**/*.test.ts"],
    exclude: ["**/tests/window/**", "**/tests/chromium/**", "**/node_modules/**"],
    restoreMocks: true,
    unstubGlobals: true,
    // Many files load the whole front end's module graph, some of them once per case, while other
    // suites build and run beside them: a loaded machine needs far more than the runner's default
    // seconds. A case that hangs still fails, after these.
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
