import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";

// The games benchmark in the real window; run by bench/games.sh, never by ctest.
export default defineConfig({
  root: fileURLToPath(new URL("../..", import.meta.url)),
  test: {
    environment: "node",
    include: ["bench/games/*.window.ts"],
    testTimeout: 600_000,
    hookTimeout: 120_000,
  },
});
