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
import { nowPlaying, sizedWav, SoundRoad, speech, toneMp3, types, type SoundSeen } from "./sound-road";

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
});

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

// Emits a follow (both follow alerts match it) and waits until OBS has been told of both stops and
// a start after them, and the window and screen 1 each play a sound they did not play before, screen
// 1 the one last started. Answers what OBS was told and the sounds of both.
async function followPlayed(): Promise<{ told: Record<string, unknown>[]; local: SoundSeen[]; obs: SoundSeen[] }> {
  const from = road.stream.events.length;
  const before = { local: (await road.windowSounds()).length, obs: (await road.pageSounds(1)).length };
  await road.emit("follow");
  return road.waitUntil(
    async () => ({ told: toldSince(from), local: await road.windowSounds(), obs: await road.pageSounds(1) }),
    ({ told, local, obs }) =>
      told.filter((e) => e.type === "soundStop").length >= 2 &&
      told.at(-1)?.type === "soundPlayback" &&
      local.length > before.local && nowPlaying(local) !== undefined &&
      obs.length > before.obs && nowPlaying(obs)?.source === told.at(-1)!.url,
    "the follow's sound never played in the window and on screen 1 alike",
  );
}

describe("sound alerts in the window and in OBS", () => {
  it("imports sound files through the alert dialog's file input", async () => {
    await click(road.session, '.nav-item[data-view="Sound effects"]');
    await road.createAlert(files.chime, "Follow");
    await toastSays(road.session, "1 sound(s) added.");
    await road.createAlert(files.voice, "Follow");
    await road.createAlert(files.short, "Share");
    // The list is drawn again as each alert is stored: the last may follow the dialog's closing.
    const rows = await road.waitUntil(
      () =>
        road.session.executeScript<string[][]>(
          "return [...document.querySelectorAll('.sound-alert__text')].map((row) => [...row.children].map((part) => part.textContent))",
        ),
      (shown) => shown.length >= 3,
      "the list never showed three alerts",
    );
    expect(rows).toEqual([["Follow", "chime.mp3"], ["Follow", "voice.ogg"], ["Share", "one-mb.wav"]]);
  });

  it("two alerts for one follow: OBS is told to stop before each start, and screen 1 plays what the window plays", async () => {
    const { told, local, obs } = await followPlayed();
    const order = told.map((e) => e.type);
    // One stop per alert; each start has a stop of its own before it.
    expect(order.filter((type) => type === "soundStop")).toHaveLength(2);
    expect(order[0]).toBe("soundStop");
    expect(order.join(" ")).not.toContain("soundPlayback soundPlayback");
    const last = told.at(-1)!;
    const names = await road.libraryNames();
    expect(names[last.id as string]).toBe(basename(nowPlaying(local)!.source));
    expect(last).toMatchObject({ url: `/audio/${last.id as string}`, volume: 1, screen: 1 });
    expect(nowPlaying(obs)!.source).toBe(last.url);
    expect(await road.pageSounds(2)).toEqual([]);
  });

  it("a second follow cuts the first sound in the window and on screen 1", async () => {
    const before = { local: await road.windowSounds(), obs: await road.pageSounds(1) };
    const { told, local, obs } = await followPlayed();
    for (const cut of [local[before.local.length - 1], obs[before.obs.length - 1]]) {
      expect(cut!.paused).toBe(true);
      expect(types(cut)).not.toContain("ended");
    }
    const names = await road.libraryNames();
    expect(names[told.at(-1)!.id as string]).toBe(basename(nowPlaying(local)!.source));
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

    // What OBS is told about sound from now on (the stream carries the pages' other events too).
    const sound = ["soundOutputEnabled", "soundStop", "soundPlayback"];
    const from = road.stream.events.length;
    const told = road.stream.of(...sound).length;
    await click(session, "label.switch");
    await road.stream.waitFor(told + 2, kSoon, sound);
    expect(road.stream.events.slice(from).map((e) => e.event).filter((e) => sound.includes(e.type as string))).toEqual([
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
