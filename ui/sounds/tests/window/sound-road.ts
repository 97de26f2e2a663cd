// Sounds in the real window and in OBS: the test-only executable under WebDriver with its overlay
// server on a port picked here and its media store in a directory of the caller's, OBS's
// sound-output pages of screens 1 and 2 in Debian's Chromium, a raw reader of the server's event
// stream, and sound files made with Debian's tools. Every audio element of the window and of the
// pages is watched with the wall-clock time of its events.
import { execFileSync } from "node:child_process";
import { readdirSync, readFileSync, rmSync, statSync } from "node:fs";
import { basename, join } from "node:path";
import { By, until, type WebDriver } from "selenium-webdriver";
import type { Browser, Page } from "playwright-core";
import { click, close, continuePastPrompt, Driver, freePort, kSoon, seedStorage, toastText } from "../../../shell/tests/window/harness";
import { emitLive, EventStream, invokeInPage, livePayload } from "../../../live/tests/window/live-road";
import { launchChromium, newContext, streamOpened } from "../../../overlays/tests/chromium/pages-server";

export const kObsFailed = "Sound plays in Gantrove, but OBS could not cache or play it: ";

function run(command: string, args: string[]): void {
  execFileSync(command, args, { stdio: ["ignore", "ignore", "pipe"] });
}

// A sine tone as a 16-bit mono WAV at 44.1 kHz, `length` long in sox's terms ("20" seconds,
// "1000s" samples). The null input needs the rate too, else sox resamples.
export function toneWav(out: string, length: string, hertz = 440): void {
  run("sox", ["-r", "44100", "-n", "-r", "44100", "-c", "1", "-b", "16", out, "synth", length, "sine", String(hertz), "vol", "0.3"]);
}

// A tone WAV of exactly `bytes` bytes (a 44-byte header, then two bytes per sample).
export function sizedWav(out: string, bytes: number): void {
  toneWav(out, `${(bytes - 44) / 2}s`, 330);
}

// An MP3 of a `seconds` long tone (sox cannot write MP3; lame can).
export function toneMp3(out: string, seconds: number): void {
  const wav = `${out}.wav`;
  toneWav(wav, String(seconds));
  run("lame", ["--quiet", wav, out]);
}

// `text` spoken by espeak-ng, padded with silence by `padSeconds`, written by sox in the format
// `out` names (OGG here).
export function speech(out: string, text: string, padSeconds: number): void {
  const wav = `${out}.wav`;
  run("espeak-ng", ["-w", wav, text]);
  run("sox", [wav, out, "pad", "0", String(padSeconds)]);
}

// In the window: every audio element made with a source, with the name of the file its object URL
// was made from.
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

// On an OBS page: every audio element with the address it plays.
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

const kReadSounds = `return window.__sounds.map(({ source, events, audio }) => ({ source, events: [...events], paused: audio.paused }));`;

export interface SoundSeen {
  // In the window the file's name, on a page the address.
  source: string;
  events: { type: string; at: number }[];
  paused: boolean;
}

export const types = (sound: SoundSeen | undefined) => sound?.events.map((e) => e.type) ?? [];
export const playingAt = (sound: SoundSeen | undefined) => sound?.events.find((e) => e.type === "playing")?.at;

// The sound that plays now: the newest element that has started and is not paused.
export function nowPlaying(sounds: SoundSeen[]): SoundSeen | undefined {
  const last = sounds.at(-1);
  return last && types(last).includes("playing") && !last.paused ? last : undefined;
}

export interface PlayedThrough {
  // When the event was emitted.
  emitted: number;
  // The window's sound.
  local: SoundSeen;
  // Screen 1's, or else the failure toast and about when it was read.
  obs?: SoundSeen;
  toast?: string;
  toastAt: number;
}

// Reads the metadata of a short tone (base64 WAV) in the window. The first media load under fresh
// user directories builds GStreamer's plug-in registry, which on a small loaded machine can take
// longer than the 5 s an import allows for reading a file's duration.
const kWarmMedia = `const [wav, done] = arguments;
  const url = URL.createObjectURL(new Blob([Uint8Array.from(atob(wav), (c) => c.charCodeAt(0))], { type: "audio/wav" }));
  const audio = new Audio();
  audio.preload = "metadata";
  audio.onloadedmetadata = audio.onerror = () => { URL.revokeObjectURL(url); done(); };
  audio.src = url;`;

export class SoundRoad {
  private constructor(
    readonly driver: Driver,
    readonly session: WebDriver,
    readonly browser: Browser,
    readonly stream: EventStream,
    readonly screens: Map<number, Page>,
    private readonly appTemp: string,
  ) {}

  // Starts the application with its temporary directory at `appTemp` (an empty directory), a
  // fresh storage and the window past its update prompt, then the two OBS screens and the reader.
  static async start(appTemp: string): Promise<SoundRoad> {
    const port = await freePort();
    const driver = await Driver.start({ env: { ...process.env, TMPDIR: appTemp } });
    const session = await driver.open([`--overlay-port=${port}`]);
    await seedStorage(session, {});
    await continuePastPrompt(session);
    const warm = join(appTemp, "warm-up.wav");
    toneWav(warm, "800s");
    await session.executeAsyncScript(kWarmMedia, readFileSync(warm).toString("base64"));
    rmSync(warm);
    await session.executeScript(kWindowWatch);
    const outputUrl = await invokeInPage<string>(session, "sound_output_url");
    if (outputUrl !== `http://127.0.0.1:${port}/sound-output`) throw new Error(`the sound output is at ${outputUrl}`);
    const browser = await launchChromium();
    const screens = new Map<number, Page>();
    for (const screen of [1, 2]) {
      const context = await newContext(browser);
      await context.addInitScript(kPageWatch);
      const page = await context.newPage();
      await page.goto(`${outputUrl}?screen=${screen}`);
      await streamOpened(page);
      screens.set(screen, page);
    }
    const stream = await EventStream.open(`http://127.0.0.1:${port}/events`);
    return new SoundRoad(driver, session, browser, stream, screens, appTemp);
  }

  async stop(): Promise<void> {
    this.stream.close();
    await this.browser.close();
    await close(this.session);
    this.driver.stop();
  }

  windowSounds(): Promise<SoundSeen[]> {
    return this.session.executeScript<SoundSeen[]>(kReadSounds);
  }

  pageSounds(screen: number): Promise<SoundSeen[]> {
    return this.screens.get(screen)!.evaluate(`(() => { ${kReadSounds} })()`) as Promise<SoundSeen[]>;
  }

  toast(): Promise<string> {
    return toastText(this.session);
  }

  // Reads until `done` holds (within `timeoutMs`); answers the last reading.
  async waitUntil<T>(read: () => Promise<T>, done: (value: T) => boolean, what: string, timeoutMs = kSoon): Promise<T> {
    let value = await read();
    await this.session.wait(async () => done((value = await read())), timeoutMs, what);
    return value;
  }

  // The library's names by id, read from the window's own database.
  libraryNames(): Promise<Record<string, string>> {
    return this.session.executeAsyncScript<Record<string, string>>(
      `const done = arguments[arguments.length - 1];
       const open = indexedDB.open("gantrove-sounds", 2);
       open.onsuccess = () => {
         const read = open.result.transaction("sounds").objectStore("sounds").getAll();
         read.onsuccess = () => { open.result.close(); done(Object.fromEntries(read.result.map((s) => [s.id, s.name]))); };
       };`,
    );
  }

  // The media store's files, each with its inode and modification time.
  storedFiles(): Map<string, string> {
    const found = new Map<string, string>();
    for (const dir of readdirSync(this.appTemp).filter((name) => name.startsWith("gantrove-obs-audio-"))) {
      for (const name of readdirSync(join(this.appTemp, dir))) {
        const stat = statSync(join(this.appTemp, dir, name), { bigint: true });
        found.set(name, `${stat.ino}:${stat.mtimeNs}`);
      }
    }
    return found;
  }

  // On the Sound effects page: imports `file` in a new alert's dialog and makes it the alert for
  // `trigger` (the label of its button).
  async createAlert(file: string, trigger: string): Promise<void> {
    const session = this.session;
    await session.findElement(By.xpath('//button[contains(., "Create Sound Alert")]')).click();
    const input = await session.wait(until.elementLocated(By.css("dialog[open] input[data-sound-file]")), kSoon);
    await input.sendKeys(file);
    const selected = By.xpath(`//dialog//footer/span[text()="Selected: ${basename(file)}"]`);
    await session.wait(until.elementLocated(selected), kSoon).catch(async (error: unknown) => {
      throw new Error(`${basename(file)} was not imported (toast: "${await this.toast()}")`, { cause: error });
    });
    await click(session, "dialog[open] .app-dialog__footer .button.primary");
    const choice = By.xpath(`//dialog//button[contains(@class, "sound-trigger")][strong[text()="${trigger}"]]`);
    await (await session.wait(until.elementLocated(choice), kSoon)).click();
    await click(session, "dialog[open] .app-dialog__footer .button.primary");
    await session.wait(async () => (await session.findElements(By.css("dialog.sound-dialog"))).length === 0, kSoon);
  }

  // Emits one LIVE event of `type` whose alert plays on screen 1, and follows its sound until
  // screen 1 plays it or the window tells of a failure to send it to OBS (within `timeoutMs`).
  async playThrough(type: string, timeoutMs = kSoon): Promise<PlayedThrough> {
    const before = { window: (await this.windowSounds()).length, obs: (await this.pageSounds(1)).length };
    await this.session.executeScript("document.getElementById('toast').textContent = ''");
    const emitted = await this.emit(type);
    const local = await this.waitUntil(() => this.windowSounds(), (s) => s.length > before.window && nowPlaying(s) !== undefined, `no ${type} sound in the window`);
    const outcome = await this.waitUntil(
      async () => ({ obs: await this.pageSounds(1), toast: await this.toast() }),
      ({ obs, toast }) => (obs.length > before.obs && nowPlaying(obs) !== undefined) || toast.startsWith(kObsFailed),
      `neither screen 1 nor a toast told of the ${type} sound`,
      timeoutMs,
    );
    const obs = outcome.obs.length > before.obs ? nowPlaying(outcome.obs) : undefined;
    return { emitted, local: nowPlaying(local)!, obs, toast: obs ? undefined : outcome.toast, toastAt: Date.now() };
  }

  // Emits one LIVE event of `type` from the host; answers the wall-clock time just before.
  async emit(type: string): Promise<number> {
    const before = Date.now();
    await emitLive(this.session, { events: [{ event: "live-event", payload: livePayload(type) }] });
    return before;
  }
}
