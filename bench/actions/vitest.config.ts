import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";

// The actions' figures in the real window (bench/actions.sh runs it under a private X server with
// GANTROVE_AUTOMATION_BIN and GANTROVE_KEY_CLIENT_BIN naming the test-only executables). Never
// part of the test run.
export default defineConfig({
  root: fileURLToPath(new URL("../..", import.meta.url)),
  test: {
    environment: "node",
    include: ["bench/actions/*.figures.ts"],
    fileParallelism: false,
    testTimeout: 1_800_000,
    hookTimeout: 300_000,
  },
});
