import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";

// The sound output's figures in the real window and OBS's pages (bench/sound_output.sh runs it
// under a private X server with GANTROVE_AUTOMATION_BIN naming the test-only executable). Never
// part of the test run.
export default defineConfig({
  root: fileURLToPath(new URL("../..", import.meta.url)),
  test: {
    environment: "node",
    include: ["bench/sound_output/*.figures.ts"],
    fileParallelism: false,
    testTimeout: 900_000,
    hookTimeout: 300_000,
  },
});
