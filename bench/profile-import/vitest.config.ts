import { defineConfig } from "vitest/config";
import { fileURLToPath } from "node:url";

// The profile-file benchmark in the real window; run by bench/profile_import.sh, never by ctest.
export default defineConfig({
  root: fileURLToPath(new URL("../..", import.meta.url)),
  test: {
    environment: "node",
    include: ["bench/profile-import/*.window.ts"],
    testTimeout: 600_000,
    hookTimeout: 120_000,
  },
});
