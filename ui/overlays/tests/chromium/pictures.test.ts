// What the overlay page looks like in OBS: transparent around its box, the goal's bar, the
// countdown's glow, and reference pictures of an alert, a goal and a now-playing card. Drawn with
// reduced motion, at scale 1, in DejaVu Sans (Debian's fonts-dejavu-core).
//
// The references are regenerated only on purpose: GANTROVE_UPDATE_REFERENCES=1 writes them anew.
import { existsSync, readFileSync, writeFileSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import pixelmatch from "pixelmatch";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { kSoon, kStreamWatch, launchChromium, overlayUrl, PagesServer, streamOpened } from "./pages-server";

const kReferences = new URL("./references/", import.meta.url);
const kUpdate = process.env.GANTROVE_UPDATE_REFERENCES === "1";
const kStyle = { fontFamily: "DejaVu Sans", color: "#16e7f0", backgroundColor: "#080d12", x: 10, y: 10, width: 560, animation: "fade" };

let server: PagesServer;
let browser: Browser;
let context: BrowserContext;

beforeAll(async () => {
  server = new PagesServer();
  await server.start(0);
  browser = await launchChromium();
  context = await browser.newContext({ viewport: { width: 1280, height: 720 }, deviceScaleFactor: 1, reducedMotion: "reduce" });
  context.setDefaultTimeout(kSoon);
  await context.addInitScript(kStreamWatch);
});

afterAll(async () => {
  await browser?.close();
  await server?.remove();
});

interface Picture {
  width: number;
  height: number;
  data: Uint8Array;
}

// The page as OBS composes it: only what the page draws, on a transparent ground.
async function picture(page: Page, clip?: { x: number; y: number; width: number; height: number }): Promise<Picture> {
  return decode(page, await page.screenshot({ omitBackground: true, ...(clip ? { clip } : {}) }));
}

// A PNG's pixels, as the browser reads them.
async function decode(page: Page, png: Buffer): Promise<Picture> {
  const decoded = await page.evaluate(async (base64) => {
    const blob = await (await fetch(`data:image/png;base64,${base64}`)).blob();
    const image = await createImageBitmap(blob, { premultiplyAlpha: "none", colorSpaceConversion: "none" });
    const canvas = new OffscreenCanvas(image.width, image.height);
    const context = canvas.getContext("2d")!;
    context.drawImage(image, 0, 0);
    return { width: image.width, height: image.height, data: Array.from(context.getImageData(0, 0, image.width, image.height).data) };
  }, png.toString("base64"));
  return { width: decoded.width, height: decoded.height, data: Uint8Array.from(decoded.data) };
}

// One pixel of the page as OBS composes it.
async function pixel(page: Page, x: number, y: number): Promise<number[]> {
  const shot = await picture(page, { x: Math.round(x), y: Math.round(y), width: 1, height: 1 });
  return Array.from(shot.data.slice(0, 4));
}

// Opens the page, publishes the events and waits until the box is shown (and, for a goal, which is
// shown before its first counts arrive, until `drawn` names the element and text the last event draws).
async function open(config: Record<string, unknown>, events: Record<string, unknown>[], drawn?: [string, string]): Promise<Page> {
  const page = await context.newPage();
  await page.goto(overlayUrl(server, { ...kStyle, ...config }));
  await streamOpened(page);
  for (const event of events) await server.publish(event);
  await page.waitForFunction(() => document.getElementById("overlay")!.classList.contains("visible"));
  if (drawn) await page.waitForFunction(([id, text]) => document.getElementById(id!)?.textContent === text, drawn);
  await page.evaluate(() => document.fonts.ready);
  return page;
}

async function boxOf(page: Page, id = "overlay") {
  return page.evaluate((element) => {
    const rect = document.getElementById(element)!.getBoundingClientRect();
    return { x: rect.x, y: rect.y, width: rect.width, height: rect.height };
  }, id);
}

// Compares the box and its surroundings with the stored reference (or stores it on purpose).
async function matchesReference(page: Page, name: string): Promise<void> {
  const box = await boxOf(page);
  const clip = { x: Math.max(0, Math.floor(box.x) - 30), y: Math.max(0, Math.floor(box.y) - 30), width: Math.ceil(box.width) + 60, height: Math.ceil(box.height) + 60 };
  const shot = await picture(page, clip);
  const file = new URL(`${name}.png`, kReferences);
  if (kUpdate || !existsSync(file)) {
    if (!kUpdate) throw new Error(`no reference ${name}.png: run with GANTROVE_UPDATE_REFERENCES=1 once, on purpose`);
    writeFileSync(file, await page.screenshot({ omitBackground: true, clip }));
    return;
  }
  const reference = await decode(page, readFileSync(file));
  expect([shot.width, shot.height]).toEqual([reference.width, reference.height]);
  const differing = pixelmatch(shot.data, reference.data, undefined, shot.width, shot.height, { threshold: 0.1 });
  expect(differing / (shot.width * shot.height)).toBeLessThan(0.005);
}

describe("the overlay page's pictures", () => {
  it("is transparent outside its box, fills a goal's bar at 150 % and glows on completion", async () => {
    const goal = await open({ id: "g", kind: "likesGoal", target: 100, title: "Likes goal" }, [{ type: "overlayMetrics", metrics: { likes: 150 } }], ["metric-count", "150"]);
    expect((await pixel(goal, 1270, 710))[3]).toBe(0);
    const bar = await boxOf(goal, "metric-progress");
    expect(await pixel(goal, bar.x + bar.width - 8, bar.y + bar.height / 2)).toEqual([22, 231, 240, 255]);
    await goal.close();

    const timer = await open({ id: "t", kind: "timer", timerCompletion: "glow" }, [
      { type: "overlayTimer", overlayId: "t", remainingMs: 0, running: false, deadlineAt: 0, completedAt: Date.now(), completion: "glow", effectDurationSeconds: 60 },
    ]);
    const box = await boxOf(timer);
    const glowing = await pixel(timer, box.x - 4, box.y + box.height / 2);
    expect(glowing[3]).toBeGreaterThan(40);
    expect(glowing[2]).toBeGreaterThan(glowing[0]!);
    await server.publish({ type: "overlayTimer", overlayId: "t", remainingMs: 60_000, running: false, deadlineAt: 0, completedAt: 0 });
    await timer.waitForFunction(() => !document.getElementById("overlay")!.classList.contains("timer-glow"));
    expect((await pixel(timer, box.x - 4, box.y + box.height / 2))[3]).toBe(0);
    await timer.close();
  });

  it.each([
    ["alert", { id: "a", kind: "events", events: ["gift"], giftAny: true, showUsername: true, message: "{nickname} sent {gift} × {quantity}" }, [
      { type: "gift", username: "ann", nickname: "Ann", giftName: "Rose", giftId: "5655", quantity: 3 },
    ]],
    ["goal", { id: "g", kind: "likesGoal", target: 1000, title: "Likes goal" }, [{ type: "overlayMetrics", metrics: { likes: 420 } }], ["metric-count", "420"]],
    ["now-playing", { id: "n", kind: "nowPlaying" }, [
      { type: "nowPlaying", overlayId: "n", title: "Midnight Signal", artist: "Gantrove Sessions", album: "Live Room Vol. 1", artwork: null },
    ]],
  ] as [string, Record<string, unknown>, Record<string, unknown>[], [string, string]?][])("draws the %s as its reference", async (name, config, events, drawn) => {
    const page = await open(config, events, drawn);
    await matchesReference(page, name);
    await page.close();
  });
});
