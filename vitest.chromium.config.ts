import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";

// Tests of built front-end code in Debian's Chromium (driven by playwright-core), one file at a
// time. ctest runs them with the test build's front end (GANTROVE_TEST_UI_DIST) and its stand-in
// model hub (GANTROVE_SPEECH_TEST_HUB).
export default defineConfig({
  root: fileURLToPath(new URL("./ui", import.meta.url)),
  test: {
    environment: "node",
    include: ["**/tests/chromium/**/*.test.ts"],
    fileParallelism: false,
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
