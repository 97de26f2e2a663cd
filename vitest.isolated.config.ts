import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";

// Tests in the real window that need a network of their own (files *.isolated.ts, which the other
// suites leave alone): ctest runs them inside the user, network and mount namespace of
// ui/account/tests/window-isolated/isolate.sh, under desktop/tests/host/with_display.sh and with a
// Secret Service of their own.
export default defineConfig({
  root: fileURLToPath(new URL("./ui", import.meta.url)),
  test: {
    environment: "node",
    include: ["**/tests/window-isolated/*.isolated.ts"],
    fileParallelism: false,
    // Only a bound for a hang, as in vitest.window.config.ts.
    testTimeout: 300_000,
    hookTimeout: 300_000,
  },
});
