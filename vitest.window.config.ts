import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";

// Tests in the real window (WebDriver), one application at a time. ctest runs them under
// desktop/tests/host/with_display.sh with GANTROVE_AUTOMATION_BIN naming the test-only executable.
export default defineConfig({
  root: fileURLToPath(new URL("./ui", import.meta.url)),
  test: {
    environment: "node",
    include: ["**/tests/window/**/*.test.ts"],
    fileParallelism: false,
    // Only a bound for a hang: a start alone may take two tries of a minute each on a loaded
    // machine (ui/shell/tests/window/harness.ts), and a case waits on a window, web processes,
    // OBS or Chromium in turn.
    testTimeout: 300_000,
    hookTimeout: 300_000,
  },
});
