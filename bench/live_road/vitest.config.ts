import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";

// The LIVE road's figures in the real window (bench/live_road.sh runs it under a private X server
// with GANTROVE_AUTOMATION_BIN naming the test-only executable). Never part of the test run.
export default defineConfig({
  root: fileURLToPath(new URL("../..", import.meta.url)),
  test: {
    environment: "node",
    include: ["bench/live_road/*.figures.ts"],
    fileParallelism: false,
    testTimeout: 900_000,
    hookTimeout: 300_000,
  },
});
