import { defineConfig, type Plugin } from "vite";
import type { OutputAsset, OutputChunk } from "rolldown";
import { fileURLToPath } from "node:url";

// The two pages OBS loads from the local overlay server (overlay_server/pages/), each built into
// one self-contained HTML text: its script and stylesheet go inline, and no other file or outside
// address is left. CMake compiles the texts into the server. One page per build
// (GANTROVE_PAGE=overlay or sound-output), so the two never share a chunk.

export const kPages = ["overlay", "sound-output"] as const;
export type PageName = (typeof kPages)[number];

// Text that would end the inline element early, or change how the browser reads it.
const kScriptBreakers = [/<\/script/i, /<!--/, /<script/i];

function fail(message: string): never {
  throw new Error(`inlining the OBS page: ${message}`);
}

function isChunk(item: OutputChunk | OutputAsset): item is OutputChunk {
  return item.type === "chunk";
}

// Puts the built script and stylesheet into the page and drops every other output.
export function inlinePage(): Plugin {
  return {
    name: "gantrove-inline-page",
    enforce: "post",
    generateBundle(_options, bundle) {
      const items = Object.values(bundle);
      const htmls = items.filter((item) => !isChunk(item) && item.fileName.endsWith(".html")) as OutputAsset[];
      const scripts = items.filter(isChunk);
      const styles = items.filter((item) => !isChunk(item) && item.fileName.endsWith(".css")) as OutputAsset[];
      if (htmls.length !== 1 || scripts.length !== 1 || styles.length > 1 || items.length !== htmls.length + scripts.length + styles.length)
        fail(`expected one page, one script and at most one stylesheet, got ${items.map((item) => item.fileName).join(", ")}`);
      const [html, script, style] = [htmls[0]!, scripts[0]!, styles[0]];
      const code = script.code.replace(/\/\/# sourceMappingURL=.*$/m, "").trim();
      for (const breaker of kScriptBreakers) if (breaker.test(code)) fail(`the script holds ${breaker}`);
      const css = style ? String(style.source).trim() : "";
      if (/<\/style/i.test(css) || /url\(/i.test(css)) fail("the stylesheet holds </style or loads a file");
      let page = String(html.source);
      const scriptTag = new RegExp(`<script[^>]*\\ssrc="[^"]*${script.fileName.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}"[^>]*></script>`);
      const styleTag = style ? new RegExp(`<link[^>]*\\shref="[^"]*${style.fileName.replace(/[.*+?^${}()|[\]\\]/g, "\\$&")}"[^>]*>`) : undefined;
      if (!scriptTag.test(page) || (styleTag && !styleTag.test(page))) fail("the built page does not name its script and stylesheet");
      page = page.replace(scriptTag, "<!--script-->");
      if (styleTag) page = page.replace(styleTag, "<!--style-->");
      // Nothing else may be loaded: no other script, stylesheet, picture or link.
      if (/\s(src|href)\s*=|url\(/i.test(page)) fail("the page still loads another file");
      page = page
        .replace("<!--style-->", () => (css ? `<style>${css}</style>` : ""))
        .replace("<!--script-->", () => `<script type="module">${code}</script>`);
      for (const item of items) if (item !== html) delete bundle[item.fileName];
      html.source = page.trim();
    },
  };
}

export function pageName(env: Record<string, string | undefined> = process.env): PageName {
  const name = env.GANTROVE_PAGE ?? "";
  if (!(kPages as readonly string[]).includes(name)) throw new Error(`GANTROVE_PAGE must be one of ${kPages.join(", ")}`);
  return name as PageName;
}

export default defineConfig(() => {
  const page = pageName();
  return {
    root: fileURLToPath(new URL("./overlay_server/pages", import.meta.url)),
    publicDir: false as const,
    clearScreen: false,
    base: "./",
    plugins: [inlinePage()],
    build: {
      outDir: fileURLToPath(new URL(`./dist-pages/${page}`, import.meta.url)),
      emptyOutDir: true,
      assetsInlineLimit: 0,
      modulePreload: false as const,
      cssCodeSplit: false,
      rollupOptions: { input: fileURLToPath(new URL(`./overlay_server/pages/${page}.html`, import.meta.url)) },
    },
  };
});
