import { defineConfig, type Plugin } from "vite";
import { readFileSync } from "node:fs";
import { fileURLToPath } from "node:url";

// The front end lives in ui/; its build goes to dist/ and is compressed into the executable.
// Every built file but the start page carries a content hash after "-"; the images in
// ui/public/ keep their names. Tests live in ui/<feature>/tests/ and are never imported by the
// application, so they never reach the build.

const packageVersion: string = JSON.parse(
  readFileSync(fileURLToPath(new URL("./package.json", import.meta.url)), "utf8"),
).version;

export const kDefaultServiceRoot = "https://gantrove.app";

export interface CommunityLink {
  label: string;
  url: string;
}

// Build settings handed over by CMake (GANTROVE_SUPPORT_EMAIL, GANTROVE_COMMUNITY_LINKS,
// GANTROVE_SERVICE_ROOT); empty ones are left out of the pages. Community links are
// "Label|https://address" entries separated by ",". The web service's address names the account
// API and pages; the host's scopes are built from the same CMake setting (the development server,
// started without CMake, uses the usual address).
export function buildSettings(env: Record<string, string | undefined> = process.env) {
  const support = (env.GANTROVE_SUPPORT_EMAIL ?? "").trim();
  if (support !== "" && !/^[^\s@<>"'&;]+@[^\s@<>"'&;]+$/.test(support))
    throw new Error(`GANTROVE_SUPPORT_EMAIL is not a mail address: ${support}`);
  const community: CommunityLink[] = [];
  for (const entry of (env.GANTROVE_COMMUNITY_LINKS ?? "").split(",")) {
    if (entry.trim() === "") continue;
    const [label = "", url = ""] = entry.split("|").map((part) => part.trim());
    if (label === "" || !/^https:\/\/[^\s<>"']+$/.test(url))
      throw new Error(`GANTROVE_COMMUNITY_LINKS entry is not "Label|https://address": ${entry}`);
    community.push({ label, url });
  }
  const serviceRoot = (env.GANTROVE_SERVICE_ROOT ?? "").trim() || kDefaultServiceRoot;
  if (!/^https:\/\/[a-z0-9]([a-z0-9.-]*[a-z0-9])?(:[0-9]+)?$/.test(serviceRoot))
    throw new Error(`GANTROVE_SERVICE_ROOT is not an https address without a path: ${serviceRoot}`);
  return { version: packageVersion, support, community, serviceRoot };
}

// The model hub the speech worker downloads the Kokoro model and voices from, fixed at build time
// (GANTROVE_SPEECH_HUB): the public hub, or for a test build a stand-in on the loopback address.
export const kPublicSpeechHub = "https://huggingface.co/";

export function speechHub(env: Record<string, string | undefined> = process.env): string {
  const hub = (env.GANTROVE_SPEECH_HUB ?? "").trim() || kPublicSpeechHub;
  if (!/^(https:\/\/[^\s/?#@]+|http:\/\/127\.0\.0\.1(:\d+)?)\/$/.test(hub))
    throw new Error(`GANTROVE_SPEECH_HUB is not "https://host/" or "http://127.0.0.1:port/": ${hub}`);
  return hub;
}

// A test build (GANTROVE_TEST_BUILD=1, the front end of the test-only executable) lets its window
// tests reach a few feature operations no page offers yet; a release build leaves them out.
export function isTestBuild(env: Record<string, string | undefined> = process.env): boolean {
  return env.GANTROVE_TEST_BUILD === "1";
}

// The start page's mail link to the support address, or nothing when there is none. The address
// was checked above, so it needs no escaping.
function supportLink(support: string): Plugin {
  return {
    name: "gantrove-support-link",
    transformIndexHtml(html) {
      const link =
        support === "" ? "" : `<a class="startup-support" href="mailto:${support}">${support}</a>`;
      return html.replace("<!-- support-link -->", link);
    },
  };
}

const kOutputNames = {
  entryFileNames: "assets/[name]-[hash].js",
  chunkFileNames: "assets/[name]-[hash].js",
  assetFileNames: "assets/[name]-[hash][extname]",
};

export default defineConfig(() => {
  const settings = buildSettings();
  return {
    root: fileURLToPath(new URL("./ui", import.meta.url)),
    publicDir: "public",
    clearScreen: false,
    define: {
      __GANTROVE_BUILD__: JSON.stringify(settings),
      __GANTROVE_SPEECH_HUB__: JSON.stringify(speechHub()),
      __GANTROVE_TEST_BUILD__: JSON.stringify(isTestBuild()),
    },
    plugins: [supportLink(settings.support)],
    server: {
      port: 1420,
      strictPort: true,
    },
    // The speech worker is a module worker named like every other built file.
    worker: {
      format: "es" as const,
      rolldownOptions: { output: kOutputNames },
    },
    build: {
      outDir: fileURLToPath(new URL("./dist", import.meta.url)),
      emptyOutDir: true,
      assetsInlineLimit: 0,
      rollupOptions: { output: kOutputNames },
    },
  };
});
