import { defineConfig } from "vite";
import { fileURLToPath } from "node:url";

// The front end lives in ui/; its build goes to dist/ and is compressed into the executable.
// Every built file but the start page carries a content hash after "-"; the images in
// ui/public/ keep their names.
export default defineConfig({
  root: fileURLToPath(new URL("./ui", import.meta.url)),
  publicDir: "public",
  clearScreen: false,
  server: {
    port: 1420,
    strictPort: true,
  },
  build: {
    outDir: fileURLToPath(new URL("./dist", import.meta.url)),
    emptyOutDir: true,
    assetsInlineLimit: 0,
    rollupOptions: {
      output: {
        entryFileNames: "assets/[name]-[hash].js",
        chunkFileNames: "assets/[name]-[hash].js",
        assetFileNames: "assets/[name]-[hash][extname]",
      },
    },
  },
});
