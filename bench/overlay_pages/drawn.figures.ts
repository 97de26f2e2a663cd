// Publish to drawn on the OBS pages: the test-only overlay server publishes 200 paced counter
// updates; an init script in every page notes the first animation frame after each change of the
// counter's text. Once with twenty like-counter pages open (four browser contexts of five, as
// four OBS instances would hold them), once with one. Also the bytes of each page as served.
//
// Every page gets a window of its own: OBS draws each browser source, while Chromium holds back
// the frames of a tab behind another one in its window, which would be measured instead.
//
// Figures, not judgements: p50/p95/max of publish (just before the line is written to the server)
// to that frame, in milliseconds, over every page and event; events not drawn are counted.
import { afterAll, beforeAll, it } from "vitest";
import type { Browser, BrowserContext, CDPSession, Page } from "playwright-core";
import { launchChromium, newContext, overlayUrl, PagesServer, streamOpened } from "../../ui/overlays/tests/chromium/pages-server";
import { percentile } from "../common/processes";

const kEvents = 200;
const kGapMs = 50;
const kDrainMs = 2_000;

// Each frame after a change of the counter's text: its wall-clock time and the text.
const kFrameWatch = `(() => {
  window.__drawn = [];
  let waiting = false;
  const note = () => {
    if (waiting) return;
    waiting = true;
    requestAnimationFrame(() => {
      waiting = false;
      const text = document.getElementById("metrics")?.textContent ?? "";
      window.__drawn.push([performance.timeOrigin + performance.now(), text]);
    });
  };
  new MutationObserver(note).observe(document, { subtree: true, childList: true, characterData: true });
})();`;

let server: PagesServer;
let browser: Browser;

beforeAll(async () => {
  server = new PagesServer();
  await server.start(0);
  browser = await launchChromium();
});

afterAll(async () => {
  await browser?.close();
  await server?.remove();
});

// A page of `context` in a new window (a context's first page already has one).
async function pageInOwnWindow(context: BrowserContext, browserSession: CDPSession): Promise<Page> {
  const pages = context.pages();
  if (pages.length === 0) return context.newPage();
  const pageSession = await context.newCDPSession(pages[0]!);
  const { targetInfo } = await pageSession.send("Target.getTargetInfo");
  await pageSession.detach();
  const opened = context.waitForEvent("page");
  await browserSession.send("Target.createTarget", { url: "about:blank", browserContextId: targetInfo.browserContextId, newWindow: true });
  return opened;
}

async function openPages(contexts: number, perContext: number): Promise<Page[]> {
  const browserSession = await browser.newBrowserCDPSession();
  const pages: Page[] = [];
  for (let c = 0; c < contexts; c += 1) {
    const context = await newContext(browser);
    await context.addInitScript(kFrameWatch);
    for (let p = 0; p < perContext; p += 1) {
      const page = await pageInOwnWindow(context, browserSession);
      await page.goto(overlayUrl(server, { id: `likes-${c}-${p}`, kind: "likes" }));
      await streamOpened(page);
      pages.push(page);
    }
  }
  await browserSession.detach();
  return pages;
}

async function run(label: string, contexts: number, perContext: number): Promise<void> {
  const pages = await openPages(contexts, perContext);
  const base = 100_000 + Math.floor(Math.random() * 100_000);
  const sent: number[] = [];
  for (let i = 0; i < kEvents; i += 1) {
    const started = performance.now();
    sent.push(performance.timeOrigin + started);
    await server.publish({ type: "overlayMetrics", metrics: { likes: base + i, shares: 0, followers: 0 } });
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, kGapMs - (performance.now() - started))));
  }
  await new Promise((resolve) => setTimeout(resolve, kDrainMs));
  const delays: number[] = [];
  let missing = 0;
  for (const page of pages) {
    const drawn = (await page.evaluate(() => (window as unknown as { __drawn: [number, string][] }).__drawn)) ?? [];
    for (let i = 0; i < kEvents; i += 1) {
      const shown = (base + i).toLocaleString("en-US");
      const frame = drawn.find(([at, text]) => at >= sent[i]! && text.includes(shown));
      if (frame) delays.push(frame[0] - sent[i]!);
      else missing += 1;
    }
  }
  await Promise.all(pages.map((page) => page.context().close().catch(() => {})));
  delays.sort((a, b) => a - b);
  const fmt = (value: number) => value.toFixed(1);
  console.log(
    `${label}: publish to drawn over ${delays.length} drawings (${kEvents} events, ${kGapMs} ms apart): ` +
      `p50 ${fmt(percentile(delays, 50))} ms, p95 ${fmt(percentile(delays, 95))} ms, max ${fmt(delays.at(-1) ?? NaN)} ms; ` +
      `not drawn ${missing}`,
  );
}

it("publish to drawn, and page sizes", async () => {
  for (const path of ["/overlay", "/sound-output"]) {
    const body = await (await fetch(server.url(path))).arrayBuffer();
    console.log(`${path}: ${body.byteLength} bytes`);
  }
  await run("twenty pages (four contexts of five)", 4, 5);
  await run("one page", 1, 1);
});
