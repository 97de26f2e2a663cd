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
    testTimeout: 120_000,
    hookTimeout: 120_000,
  },
});
