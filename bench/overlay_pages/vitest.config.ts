import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";

// The OBS pages' figures in Chromium (bench/overlay_pages.sh runs it with GANTROVE_PAGES_SERVER
// naming the test-only overlay server). Never part of the test run.
export default defineConfig({
  root: fileURLToPath(new URL("../..", import.meta.url)),
  test: {
    environment: "node",
    include: ["bench/overlay_pages/*.figures.ts"],
    fileParallelism: false,
    testTimeout: 600_000,
    hookTimeout: 120_000,
  },
});
