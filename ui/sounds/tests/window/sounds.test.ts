// Sound alerts end to end: the real window plays library sounds for LIVE events and OBS's
// sound-output pages of screens 1 and 2 (Debian's Chromium) play them through the overlay server,
// while a raw reader of the server's event stream sees what OBS is told. The sound files are made
// here and imported through the alert dialog's file input. ctest runs this in a network namespace
// with only loopback: the dialog's catalogue look-ups fail at once and nothing leaves the machine.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { click, kSoon, toastSays } from "../../../shell/tests/window/harness";
import { nowPlaying, sizedWav, SoundRoad, speech, toneMp3, types } from "./sound-road";

let road: SoundRoad;
const work = mkdtempSync(join(tmpdir(), "gantrove-sounds-"));
const files = {
  chime: join(work, "chime.mp3"),
  voice: join(work, "voice.ogg"),
  short: join(work, "one-mb.wav"),
};

beforeAll(async () => {
  // The two follow sounds last 20 s, long enough to be playing still when the next event cuts them.
  toneMp3(files.chime, 20);
  speech(files.voice, "Thank you for the follow.", 20);
  sizedWav(files.short, 1 << 20);
  const appTemp = join(work, "app");
  mkdirSync(appTemp);
  road = await SoundRoad.start(appTemp);
}, 180_000);

afterAll(async () => {
  await road?.stop();
  rmSync(work, { recursive: true, force: true });
});

// The overlay events about sounds that the reader has seen since `from`.
function toldSince(from: number): Record<string, unknown>[] {
  return road.stream.events
    .slice(from)
    .map((e) => e.event)
    .filter((e) => e.type === "soundStop" || e.type === "soundPlayback");
}

describe("sound alerts in the window and in OBS", () => {
  it("imports sound files through the alert dialog's file input", async () => {
    await click(road.session, '.nav-item[data-view="Sound effects"]');
    await road.createAlert(files.chime, "Follow");
    await toastSays(road.session, "1 sound(s) added.");
    await road.createAlert(files.voice, "Follow");
    await road.createAlert(files.short, "Share");
    const rows = await road.session.executeScript<string[][]>(
      "return [...document.querySelectorAll('.sound-alert__text')].map((row) => [...row.children].map((part) => part.textContent))",
    );
    expect(rows).toEqual([["Follow", "chime.mp3"], ["Follow", "voice.ogg"], ["Share", "one-mb.wav"]]);
  }, 120_000);

  it("two alerts for one follow: OBS is told to stop before each start, and screen 1 plays what the window plays", async () => {
    const from = road.stream.events.length;
    const starts = road.stream.of("soundPlayback").length;
    await road.emit("follow");
    await road.stream.waitFor(starts + 1, kSoon, ["soundPlayback"]);
    const local = await road.waitUntil(() => road.windowSounds(), (s) => nowPlaying(s) !== undefined, "the window plays nothing");
    const onScreen = await road.waitUntil(() => road.pageSounds(1), (s) => nowPlaying(s) !== undefined, "screen 1 plays nothing");

    const told = toldSince(from);
    const order = told.map((e) => e.type);
    // One stop per alert; each start has a stop of its own before it.
    expect(order.filter((type) => type === "soundStop")).toHaveLength(2);
    expect(order[0]).toBe("soundStop");
    expect(order.at(-1)).toBe("soundPlayback");
    expect(order.join(" ")).not.toContain("soundPlayback soundPlayback");
    const last = told.at(-1)!;
    const names = await road.libraryNames();
    expect(names[last.id as string]).toBe(basename(nowPlaying(local)!.source));
    expect(last).toMatchObject({ url: `/audio/${last.id as string}`, volume: 1, screen: 1 });
    expect(nowPlaying(onScreen)!.source).toBe(last.url);
    expect(await road.pageSounds(2)).toEqual([]);
  });

  it("a second follow cuts the first sound in the window and on screen 1", async () => {
    const local = await road.windowSounds();
    const obs = await road.pageSounds(1);
    const starts = road.stream.of("soundPlayback").length;
    await road.emit("follow");
    await road.stream.waitFor(starts + 1, kSoon, ["soundPlayback"]);
    const nowLocal = await road.waitUntil(() => road.windowSounds(), (s) => s.length > local.length && nowPlaying(s) !== undefined, "the window plays nothing new");
    const nowObs = await road.waitUntil(() => road.pageSounds(1), (s) => s.length > obs.length && nowPlaying(s) !== undefined, "screen 1 plays nothing new");
    for (const cut of [nowLocal[local.length - 1], nowObs[obs.length - 1]]) {
      expect(cut!.paused).toBe(true);
      expect(types(cut)).not.toContain("ended");
    }
    const names = await road.libraryNames();
    const last = road.stream.of("soundPlayback").at(-1)!.event;
    expect(names[last.id as string]).toBe(basename(nowPlaying(nowLocal)!.source));
    expect(nowPlaying(nowObs)!.source).toBe(last.url);
    expect(await road.pageSounds(2)).toEqual([]);
  });

  it("a second play of a file uploads nothing", async () => {
    const first = await road.playThrough("share");
    expect(first.toast).toBeUndefined();
    const id = decodeURIComponent(first.obs!.source.replace("/audio/", ""));
    const stored = road.storedFiles().get(id);
    expect(stored).toBeDefined();
    const again = await road.playThrough("share");
    expect(again.obs!.source).toBe(first.obs!.source);
    expect(road.storedFiles().get(id)).toBe(stored);
  });
});

describe("the Screens page", () => {
  it("shows screens 1 and 2 active, tests a screen, and switches OBS sound off", async () => {
    const session = road.session;
    await click(session, '.nav-item[data-view="Screens"]');
    const badge = (screen: number) =>
      session.executeScript<string>(`return document.querySelector('[data-screen="${screen}"] [data-screen-status]')?.textContent ?? ""`);
    await road.waitUntil(
      () => Promise.all([1, 2, 3].map(badge)),
      (badges) => badges.join() === "Active in OBS,Active in OBS,Waiting for OBS",
      "screens 1 and 2 never showed active",
    );

    const before = (await road.pageSounds(1)).length;
    await click(session, '[data-screen="1"] .screen-actions button:nth-child(2)');
    await toastSays(session, "Test sound sent to Screen 1.");
    const tested = await road.waitUntil(
      () => road.pageSounds(1),
      (s) => s.length > before && types(s.at(-1)).includes("playing"),
      "screen 1 played no test sound",
    );
    expect(tested.at(-1)!.source).toBe("/test-sound.wav");
    expect(await road.pageSounds(2)).toEqual([]);

    const from = road.stream.events.length;
    await click(session, "label.switch");
    await road.stream.waitFor(from + 2, kSoon);
    expect(road.stream.events.slice(from).map((e) => e.event)).toEqual([
      { type: "soundOutputEnabled", enabled: false, eventLabel: "soundOutputEnabled" },
      { type: "soundStop", eventLabel: "soundStop" },
    ]);
    await road.waitUntil(
      () => road.screens.get(1)!.evaluate(() => document.getElementById("status-text")!.textContent),
      (text) => text === "OBS Sound Link is off",
      "screen 1 never said the link is off",
    );
  });
});
