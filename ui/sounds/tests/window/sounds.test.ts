// Sound alerts end to end: the real window plays library sounds for LIVE events and, through the
// overlay server on a port the test picks, OBS's sound-output pages of screens 1 and 2 (Debian's
// Chromium) play them too, while a raw reader of the server's event stream sees what OBS is told.
// The sound files are made here and imported through the alert dialog's file input. ctest runs
// this in a network namespace with only loopback: the dialog's catalogue look-ups fail at once.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readdirSync, rmSync, statSync } from "node:fs";
import { tmpdir } from "node:os";
import { basename, join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, until, type WebDriver } from "selenium-webdriver";
import type { Browser, Page } from "playwright-core";
import { click, close, continuePastPrompt, Driver, freePort, kSoon, seedStorage, toastSays } from "../../../shell/tests/window/harness";
import { emitLive, EventStream, invokeInPage, livePayload } from "../../../live/tests/window/live-road";
import { launchChromium, newContext, streamOpened } from "../../../overlays/tests/chromium/pages-server";

let driver: Driver;
let session: WebDriver;
let browser: Browser;
let stream: EventStream;
let port = 0;
const screens = new Map<number, Page>();
const work = mkdtempSync(join(tmpdir(), "gantrove-sounds-"));
// The application's temporary directory, where its media store lives.
const appTemp = join(work, "app");
const kObsFailed = "Sound plays in Gantrove, but OBS could not cache or play it: ";
const files = {
  chime: join(work, "chime.mp3"),
  voice: join(work, "voice.ogg"),
  oneMb: join(work, "one-mb.wav"),
  fiftyMb: join(work, "fifty-mb.wav"),
  // The largest body the host's HTTP requests take: 25 MiB.
  cap: join(work, "cap.wav"),
};

function run(command: string, args: string[]): void {
  execFileSync(command, args, { stdio: ["ignore", "ignore", "pipe"] });
}

// Sounds long enough (20 s) to still be playing when the next event cuts them, and two WAVs of
// exactly 1 MiB and 50 MiB (44-byte header, 16-bit mono samples).
function makeSounds(): void {
  // A sine tone, 16-bit mono at 44.1 kHz (the null input needs the rate too, else sox resamples).
  const generate = (out: string, length: string, hertz: number) =>
    run("sox", ["-r", "44100", "-n", "-r", "44100", "-c", "1", "-b", "16", out, "synth", length, "sine", String(hertz), "vol", "0.3"]);
  const tone = join(work, "tone.wav");
  generate(tone, "20", 440);
  run("lame", ["--quiet", tone, files.chime]);
  const speech = join(work, "speech.wav");
  run("espeak-ng", ["-w", speech, "Thank you for the follow."]);
  run("sox", [speech, files.voice, "pad", "0", "20"]);
  const samples = (bytes: number) => `${(bytes - 44) / 2}s`;
  generate(files.oneMb, samples(1 << 20), 330);
  generate(files.fiftyMb, samples(50 << 20), 330);
  generate(files.cap, samples(25 << 20), 330);
}

// In the window: every audio element made with a source, with the name of the file its object URL
// was made from and the wall-clock time of each of its events.
const kWindowWatch = `(() => {
  if (window.__sounds) return;
  const names = new Map();
  const createUrl = URL.createObjectURL.bind(URL);
  URL.createObjectURL = (blob) => { const url = createUrl(blob); names.set(url, blob.name ?? ""); return url; };
  const Native = window.Audio;
  window.__sounds = [];
  window.Audio = function (src) {
    const audio = new Native(src);
    if (src === undefined) return audio;
    const record = { source: names.get(src) ?? src, events: [], audio };
    for (const type of ["playing", "ended", "pause", "error"])
      audio.addEventListener(type, () => record.events.push({ type, at: Date.now() }));
    window.__sounds.push(record);
    return audio;
  };
})();`;

// On an OBS page: the same, with the address each element plays.
const kPageWatch = `(() => {
  const Native = window.Audio;
  window.__sounds = [];
  window.Audio = function (src) {
    const audio = new Native(src);
    const record = { source: src, events: [], audio };
    for (const type of ["playing", "ended", "pause", "error"])
      audio.addEventListener(type, () => record.events.push({ type, at: Date.now() }));
    window.__sounds.push(record);
    return audio;
  };
})();`;

interface SoundSeen {
  source: string;
  events: { type: string; at: number }[];
  paused: boolean;
}

const kReadSounds = `return window.__sounds.map(({ source, events, audio }) => ({ source, events: [...events], paused: audio.paused }));`;

function windowSounds(): Promise<SoundSeen[]> {
  return session.executeScript<SoundSeen[]>(kReadSounds);
}

function pageSounds(screen: number): Promise<SoundSeen[]> {
  return screens.get(screen)!.evaluate(`(() => { ${kReadSounds} })()`) as Promise<SoundSeen[]>;
}

const types = (sound: SoundSeen | undefined) => sound?.events.map((e) => e.type) ?? [];
const playingAt = (sound: SoundSeen | undefined) => sound?.events.find((e) => e.type === "playing")?.at;

// The sound that plays now: the newest element that has started and is not paused.
function nowPlaying(sounds: SoundSeen[]): SoundSeen | undefined {
  const last = sounds.at(-1);
  return last && types(last).includes("playing") && !last.paused ? last : undefined;
}

async function waitUntil<T>(read: () => Promise<T>, done: (value: T) => boolean, what: string): Promise<T> {
  let value = await read();
  await session.wait(async () => done((value = await read())), kSoon, what);
  return value;
}

// The library's names by id, read from the window's own database.
function libraryNames(): Promise<Record<string, string>> {
  return session.executeAsyncScript<Record<string, string>>(
    `const done = arguments[arguments.length - 1];
     const open = indexedDB.open("gantrove-sounds", 2);
     open.onsuccess = () => {
       const read = open.result.transaction("sounds").objectStore("sounds").getAll();
       read.onsuccess = () => { open.result.close(); done(Object.fromEntries(read.result.map((s) => [s.id, s.name]))); };
     };`,
  );
}

// The media store's files with their modification times and inodes.
function storedFiles(): Map<string, string> {
  const found = new Map<string, string>();
  for (const dir of readdirSync(appTemp).filter((name) => name.startsWith("gantrove-obs-audio-"))) {
    for (const name of readdirSync(join(appTemp, dir))) {
      const stat = statSync(join(appTemp, dir, name), { bigint: true });
      found.set(name, `${stat.ino}:${stat.mtimeNs}`);
    }
  }
  return found;
}

async function openScreen(screen: number, outputUrl: string): Promise<Page> {
  const context = await newContext(browser);
  await context.addInitScript(kPageWatch);
  const page = await context.newPage();
  await page.goto(`${outputUrl}?screen=${screen}`);
  await streamOpened(page);
  return page;
}

// Imports `file` in a new alert's dialog and makes it the alert for `trigger`.
async function createAlert(file: string, trigger: string): Promise<void> {
  await session.findElement(By.xpath('//button[contains(., "Create Sound Alert")]')).click();
  const input = await session.wait(until.elementLocated(By.css("dialog[open] input[data-sound-file]")), kSoon);
  await input.sendKeys(file);
  const selected = By.xpath(`//dialog//footer/span[text()="Selected: ${basename(file)}"]`);
  await session.wait(until.elementLocated(selected), kSoon, `${basename(file)} was not imported`);
  await click(session, "dialog[open] .app-dialog__footer .button.primary");
  const choice = By.xpath(`//dialog//button[contains(@class, "sound-trigger")][strong[text()="${trigger}"]]`);
  await (await session.wait(until.elementLocated(choice), kSoon)).click();
  await click(session, "dialog[open] .app-dialog__footer .button.primary");
  await session.wait(async () => (await session.findElements(By.css("dialog.sound-dialog"))).length === 0, kSoon);
}

// Emits one LIVE event from the host; answers the wall-clock time just before.
async function emit(type: string): Promise<number> {
  const before = Date.now();
  await emitLive(session, { events: [{ event: "live-event", payload: livePayload(type) }] });
  return before;
}

beforeAll(async () => {
  mkdirSync(appTemp);
  makeSounds();
  port = await freePort();
  driver = await Driver.start({ env: { ...process.env, TMPDIR: appTemp } });
  session = await driver.open([`--overlay-port=${port}`]);
  await session.manage().setTimeouts({ script: 60_000 });
  await seedStorage(session, {});
  await continuePastPrompt(session);
  await session.executeScript(kWindowWatch);
  const outputUrl = await invokeInPage<string>(session, "sound_output_url");
  expect(outputUrl).toBe(`http://127.0.0.1:${port}/sound-output`);
  browser = await launchChromium();
  for (const screen of [1, 2]) screens.set(screen, await openScreen(screen, outputUrl));
  stream = await EventStream.open(`http://127.0.0.1:${port}/events`);
}, 180_000);

afterAll(async () => {
  stream?.close();
  await browser?.close();
  if (session) await close(session);
  driver?.stop();
  rmSync(work, { recursive: true, force: true });
});

describe("sound alerts in the window and in OBS", () => {
  it("imports sound files through the alert dialog's file input", async () => {
    await click(session, '.nav-item[data-view="Sound effects"]');
    await createAlert(files.chime, "Follow");
    await toastSays(session, "1 sound(s) added.");
    await createAlert(files.voice, "Follow");
    await createAlert(files.oneMb, "Share");
    await createAlert(files.fiftyMb, "Super Fan");
    await createAlert(files.cap, "Any Gift");
    const rows = await session.executeScript<string[][]>(
      "return [...document.querySelectorAll('.sound-alert__text')].map((row) => [...row.children].map((part) => part.textContent))",
    );
    expect(rows).toEqual([
      ["Follow", "chime.mp3"], ["Follow", "voice.ogg"], ["Share", "one-mb.wav"], ["Super Fan", "fifty-mb.wav"], ["Any Gift", "cap.wav"],
    ]);
  }, 300_000);

  it("two alerts for one follow: OBS is told to stop before each start, and screen 1 plays what the window plays", async () => {
    const from = stream.events.length;
    const starts = stream.of("soundPlayback").length;
    await emit("follow");
    await stream.waitFor(starts + 1, kSoon, ["soundPlayback"]);
    const local = await waitUntil(windowSounds, (s) => nowPlaying(s) !== undefined, "the window plays nothing");
    const played = nowPlaying(local)!;
    const onScreen = await waitUntil(() => pageSounds(1), (s) => nowPlaying(s) !== undefined, "screen 1 plays nothing");

    const told = stream.events.slice(from).map((e) => e.event).filter((e) => e.type === "soundStop" || e.type === "soundPlayback");
    const order = told.map((e) => e.type);
    // One stop per alert; each start has a stop of its own before it.
    expect(order.filter((type) => type === "soundStop")).toHaveLength(2);
    expect(order[0]).toBe("soundStop");
    expect(order.at(-1)).toBe("soundPlayback");
    expect(order.join(" ")).not.toContain("soundPlayback soundPlayback");
    const last = told.at(-1)!;
    const names = await libraryNames();
    expect(names[last.id as string]).toBe(basename(played.source));
    expect(last).toMatchObject({ url: `/audio/${last.id as string}`, volume: 1, screen: 1 });
    expect(nowPlaying(onScreen)!.source).toBe(last.url);
    expect(await pageSounds(2)).toEqual([]);
  });

  it("a second follow cuts the first sound in the window and on screen 1", async () => {
    const local = await windowSounds();
    const obs = await pageSounds(1);
    const cut = { window: local.length - 1, obs: obs.length - 1 };
    const starts = stream.of("soundPlayback").length;
    await emit("follow");
    await stream.waitFor(starts + 1, kSoon, ["soundPlayback"]);
    const nowLocal = await waitUntil(windowSounds, (s) => s.length > local.length && nowPlaying(s) !== undefined, "the window plays nothing new");
    const nowObs = await waitUntil(() => pageSounds(1), (s) => s.length > obs.length && nowPlaying(s) !== undefined, "screen 1 plays nothing new");
    for (const sound of [nowLocal[cut.window], nowObs[cut.obs]]) {
      expect(sound!.paused).toBe(true);
      expect(types(sound)).not.toContain("ended");
    }
    const names = await libraryNames();
    const last = stream.of("soundPlayback").at(-1)!.event;
    expect(names[last.id as string]).toBe(basename(nowPlaying(nowLocal)!.source));
    expect(await pageSounds(2)).toEqual([]);
  });

  it("a second play of a file uploads nothing; prints how long OBS takes to start", async () => {
    const figures: string[] = [];
    // Times one event's sound from the window's start to screen 1's; answers the address screen 1
    // plays, or "" when the window told of a failure to send it.
    const timeToObs = async (type: string, label: string): Promise<string> => {
      const before = { window: (await windowSounds()).length, obs: (await pageSounds(1)).length };
      await session.executeScript("document.getElementById('toast').textContent = ''");
      const emitted = await emit(type);
      const local = await waitUntil(windowSounds, (s) => s.length > before.window && nowPlaying(s) !== undefined, `no ${type} sound in the window`);
      const started = playingAt(nowPlaying(local))!;
      const outcome = await waitUntil(
        async () => ({ obs: await pageSounds(1), toast: await session.executeScript<string>("return document.getElementById('toast').textContent") }),
        ({ obs, toast }) => (obs.length > before.obs && nowPlaying(obs) !== undefined) || toast.startsWith(kObsFailed),
        `neither screen 1 nor a toast told of the ${type} sound`,
      );
      const shown = outcome.obs.length > before.obs ? nowPlaying(outcome.obs) : undefined;
      const after = shown ? `OBS playing ${playingAt(shown)! - started} ms after the window` : `"${outcome.toast}" ${Date.now() - started} ms after`;
      figures.push(`${label}: window playing ${started - emitted} ms after the event, ${after}`);
      return shown?.source ?? "";
    };
    const url = await timeToObs("share", "first upload, 1 MiB WAV");
    const id = decodeURIComponent(url.replace("/audio/", ""));
    const stored = storedFiles().get(id);
    expect(stored).toBeDefined();
    await timeToObs("share", "stored id, 1 MiB WAV");
    expect(storedFiles().get(id)).toBe(stored);
    await timeToObs("gift", "first upload, 25 MiB WAV");
    await timeToObs("subscribe", "first upload, 50 MiB WAV");
    console.log(`Sound output figures:\n  ${figures.join("\n  ")}`);
  }, 300_000);
});

describe("the Screens page", () => {
  it("shows screens 1 and 2 active, tests a screen, and switches OBS sound off", async () => {
    await click(session, '.nav-item[data-view="Screens"]');
    const badge = (screen: number) =>
      session.executeScript<string>(`return document.querySelector('[data-screen="${screen}"] [data-screen-status]')?.textContent ?? ""`);
    await waitUntil(() => Promise.all([1, 2, 3].map(badge)), (b) => b.join() === "Active in OBS,Active in OBS,Waiting for OBS", "screens 1 and 2 never showed active");

    const before = (await pageSounds(1)).length;
    await click(session, '[data-screen="1"] .screen-actions button:nth-child(2)');
    await toastSays(session, "Test sound sent to Screen 1.");
    const tested = await waitUntil(() => pageSounds(1), (s) => s.length > before && types(s.at(-1)).includes("playing"), "screen 1 played no test sound");
    expect(tested.at(-1)!.source).toBe("/test-sound.wav");

    const from = stream.events.length;
    await click(session, "label.switch");
    await stream.waitFor(from + 2, kSoon);
    expect(stream.events.slice(from).map((e) => e.event)).toEqual([
      { type: "soundOutputEnabled", enabled: false, eventLabel: "soundOutputEnabled" },
      { type: "soundStop", eventLabel: "soundStop" },
    ]);
    await waitUntil(
      () => screens.get(1)!.evaluate(() => document.getElementById("status-text")!.textContent),
      (text) => text === "OBS Sound Link is off",
      "screen 1 never said the link is off",
    );
  });
});
