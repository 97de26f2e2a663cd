// The sound-output page as OBS runs it: one page per screen on the real server, sounds seen
// through the audio elements' "playing" and "ended" events (headless Chromium plays without a
// sound device).
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { eventually, launchChromium, messagesSeen, newContext, overlayUrl, PagesServer, streamOpened } from "./pages-server";

let server: PagesServer;
let browser: Browser;
const pages = new Map<string, Page>();
let clockPage: Page;

async function openScreen(screen: string, clock = false): Promise<Page> {
  const context: BrowserContext = await newContext(browser);
  await context.addInitScript(kAudioWatch);
  const page = await context.newPage();
  if (clock) await page.clock.install();
  await page.goto(server.url(`/sound-output?screen=${screen}`));
  await streamOpened(page);
  return page;
}

// Every audio element the page makes, with what happened to it. The test tone lasts a fraction of a
// second: it loops here, so a case that cuts it finds it still playing however late the cut comes.
const kAudioWatch = `(() => {
  const Native = window.Audio;
  window.__sounds = [];
  window.Audio = function (url) {
    const audio = new Native(url);
    if (url === "/test-sound.wav") audio.loop = true;
    const record = { url, events: [], audio };
    for (const name of ["playing", "ended", "pause", "error"]) audio.addEventListener(name, () => record.events.push(name));
    window.__sounds.push(record);
    return audio;
  };
})();`;

// Half a second of silence as a WAVE file.
function silentWav(): Uint8Array {
  const samples = 4000;
  const buffer = Buffer.alloc(44 + samples * 2);
  buffer.write("RIFF", 0);
  buffer.writeUInt32LE(36 + samples * 2, 4);
  buffer.write("WAVEfmt ", 8);
  buffer.writeUInt32LE(16, 16);
  buffer.writeUInt16LE(1, 20);
  buffer.writeUInt16LE(1, 22);
  buffer.writeUInt32LE(8000, 24);
  buffer.writeUInt32LE(16000, 28);
  buffer.writeUInt16LE(2, 32);
  buffer.writeUInt16LE(16, 34);
  buffer.write("data", 36);
  buffer.writeUInt32LE(samples * 2, 40);
  return buffer;
}

beforeAll(async () => {
  server = new PagesServer();
  await server.start(0);
  await server.upload("clip-1", "audio/wav", silentWav());
  browser = await launchChromium();
  // Screens as the address gives them: 0, 11, 2.5 and a word are screen 1. Each page is the only
  // one of its browser context, as each OBS source is shown on its own.
  for (const screen of ["1", "3", "0", "11", "2.5", "loud"]) pages.set(screen, await openScreen(screen));
  // A page whose clock the test moves (fake timers hold its media back, so it plays nothing).
  clockPage = await openScreen("4", true);
});

afterAll(async () => {
  await browser?.close();
  await server?.remove();
});

beforeEach(async () => {
  const all = [...pages.values(), clockPage];
  const before = await Promise.all(all.map(messagesSeen));
  await server.publish({ type: "soundOutputEnabled", enabled: true, eventLabel: "soundOutputEnabled" });
  await server.publish({ type: "soundStop", eventLabel: "soundStop" });
  // Every page has taken both before the case starts.
  for (const [i, each] of all.entries()) await eventually(() => messagesSeen(each)).toBeGreaterThanOrEqual(before[i]! + 2);
  for (const page of pages.values()) await page.evaluate(() => ((window as unknown as { __sounds: unknown[] }).__sounds.length = 0));
});

function page(screen: string): Page {
  return screen === "4" ? clockPage : pages.get(screen)!;
}

interface SoundSeen {
  url: string;
  events: string[];
  volume: number;
  paused: boolean;
}

function sounds(screen: string): Promise<SoundSeen[]> {
  return page(screen).evaluate(() =>
    (window as unknown as { __sounds: { url: string; events: string[]; audio: HTMLAudioElement }[] }).__sounds.map(({ url, events, audio }) => ({
      url,
      events: [...events],
      volume: audio.volume,
      paused: audio.paused,
    })),
  );
}

function status(screen: string): Promise<{ text: string; enabled: string }> {
  return page(screen).evaluate(() => ({
    text: document.getElementById("status-text")!.textContent ?? "",
    enabled: document.getElementById("status")!.dataset.enabled ?? "",
  }));
}

function imageShown(screen: string): Promise<string> {
  return page(screen).evaluate(() => {
    const image = document.getElementById("action-image") as HTMLImageElement;
    return image.hidden ? "" : image.getAttribute("src") ?? "";
  });
}

const play = (extra: Record<string, unknown>) => server.publish({ type: "soundPlayback", id: "clip-1", url: "/audio/clip-1", volume: 0.4, ...extra });

describe("the sound-output page", () => {
  it("plays a stored sound on its own screen only, or on every screen without one", async () => {
    await play({ screen: 3 });
    await eventually(async () => (await sounds("3")).at(-1)?.events).toContain("playing");
    expect(await status("3")).toEqual({ text: "Playing sound", enabled: "true" });
    expect(await sounds("1")).toEqual([]);

    await play({});
    for (const screen of pages.keys()) await eventually(async () => (await sounds(screen)).at(-1)?.events ?? []).toContain("playing");
    await eventually(async () => (await sounds("1"))[0]?.events).toContain("ended");
  });

  it("a second sound cuts the first; a volume change reaches only what plays", async () => {
    await server.publish({ type: "soundPlayback", id: "test-screen-1-1", url: "/test-sound.wav", volume: 0.7, screen: 1 });
    await eventually(async () => (await sounds("1"))[0]?.events).toContain("playing");
    await server.publish({ type: "soundVolume", volume: 0.2, url: "/audio/clip-1" });
    await play({ screen: 1 });
    await eventually(async () => (await sounds("1"))[1]?.events).toContain("playing");
    const [first, second] = await sounds("1");
    expect(first).toMatchObject({ url: "/test-sound.wav", paused: true, volume: 0.2 });
    expect(first!.events).not.toContain("ended");
    expect(second).toMatchObject({ url: "/audio/clip-1", volume: 0.4 });
  });

  it("with the switch off plays nothing but still shows images; switching off stops a sound", async () => {
    await play({ screen: 1 });
    await eventually(async () => (await sounds("1"))[0]?.events).toContain("playing");
    await server.publish({ type: "soundOutputEnabled", enabled: false, eventLabel: "soundOutputEnabled" });
    await eventually(() => status("1")).toEqual({ text: "OBS Sound Link is off", enabled: "false" });
    expect((await sounds("1"))[0]!.paused).toBe(true);

    await play({ screen: 1 });
    await server.publish({ type: "imagePlayback", id: "clip-1", url: "/audio/clip-1" });
    await eventually(() => imageShown("1")).toBe("/audio/clip-1");
    expect(await sounds("1")).toHaveLength(1);
    expect(await imageShown("3")).toBe("");
    expect(await status("1")).toMatchObject({ text: "Showing image" });
  });

  it("a second image replaces the first and restarts the time", async () => {
    await clockPage.clock.pauseAt(Date.now() + 60_000);
    await server.publish({ type: "imagePlayback", id: "clip-1", url: "/audio/clip-1", screen: 4, durationSeconds: 60 });
    await eventually(() => imageShown("4")).toBe("/audio/clip-1");
    await clockPage.clock.runFor(30_000);
    await server.publish({ type: "imagePlayback", id: "image-2", url: "/audio/image-2", screen: 4, durationSeconds: 2 });
    await eventually(() => imageShown("4")).toBe("/audio/image-2");
    await clockPage.clock.runFor(1_900);
    expect(await imageShown("4")).toBe("/audio/image-2");
    await clockPage.clock.runFor(200);
    expect(await imageShown("4")).toBe("");
  });

  it("a sound the store does not hold says so; a stop says playback stopped", async () => {
    await play({ id: "missing", url: "/audio/missing", screen: 1 });
    await eventually(() => status("1")).toMatchObject({ text: "This sound is unavailable" });
    await server.publish({ type: "soundStop", eventLabel: "soundStop" });
    await eventually(() => status("1")).toMatchObject({ text: "Playback stopped" });
  });

  it("four overlays and a sound screen in one browser share its connections and all work", async () => {
    const shared = await newContext(browser);
    await shared.addInitScript(kAudioWatch);
    const overlays: Page[] = [];
    for (let i = 0; i < 4; i += 1) {
      const overlay = await shared.newPage();
      await overlay.goto(overlayUrl(server, { id: `ov-${i}`, kind: "events", events: ["follow"] }));
      await streamOpened(overlay);
      overlays.push(overlay);
    }
    const output = await shared.newPage();
    await output.goto(server.url("/sound-output?screen=2"));
    await streamOpened(output);
    await server.publish({ type: "follow", username: "zed", eventLabel: "followed" });
    for (const overlay of overlays) await eventually(() => overlay.locator("#message").textContent()).toBe("zed followed");
    await server.publish({ type: "soundPlayback", id: "clip-1", url: "/audio/clip-1", volume: 0.5, screen: 2 });
    await eventually(() => output.evaluate(() => (window as unknown as { __sounds: { events: string[] }[] }).__sounds[0]?.events ?? []))
      .toContain("playing");
    await shared.close();
  });
});
