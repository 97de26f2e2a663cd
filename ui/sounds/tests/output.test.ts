import { describe, expect, it } from "vitest";
import type { LibrarySound } from "../library-types";
import { createSoundOutput, type AudioLike, type OutputDeps } from "../output";
import type { ActionImage } from "../images";

class FakeAudio implements AudioLike {
  volume = 1;
  currentTime = 5;
  paused = true;
  private readonly listeners = new Map<string, () => void>();
  constructor(readonly src: string, private readonly refuse: boolean) {}
  play(): Promise<void> {
    if (this.refuse) return Promise.reject(new Error("NotAllowedError"));
    this.paused = false;
    return Promise.resolve();
  }
  pause(): void {
    this.paused = true;
  }
  addEventListener(type: string, listener: () => void): void {
    this.listeners.set(type, listener);
  }
  fire(type: "ended" | "error"): void {
    this.listeners.get(type)?.();
  }
}

const kMp3 = "https://www.myinstants.com/media/sounds/horn.mp3";
const upload: LibrarySound = { id: "5f0c2a3e-0000-4000-8000-000000000001", name: "horn.wav", size: 4, duration: 1, favorite: false, event: "" };
const other: LibrarySound = { ...upload, id: "5f0c2a3e-0000-4000-8000-000000000002", name: "ding.wav" };
const catalogue: LibrarySound = { id: "mi-horn", name: "Horn", size: 0, duration: 0, favorite: false, event: "", source: "myinstants", audioUrl: kMp3, pageUrl: "https://www.myinstants.com/en/instant/horn/" };

function setup(options: { master?: boolean; link?: boolean; inHost?: boolean; refusePlay?: boolean; uploadStatus?: number; uploadText?: string } = {}) {
  const log: string[] = [];
  const toasts: string[] = [];
  const audios: FakeAudio[] = [];
  const stored = new Set<string>();
  const files = new Map<string, Blob>([
    [upload.id, new Blob(["RIFF"], { type: "audio/wav" })],
    [other.id, new Blob(["RIFF"], { type: "" })],
  ]);
  const images = new Map<string, ActionImage>();
  let heldUpload: Promise<void> | undefined;
  let master = options.master ?? true;
  let urls = 0;
  const released: string[] = [];
  const deps: OutputDeps = {
    createAudio: (src) => {
      const audio = new FakeAudio(src, options.refusePlay ?? false);
      audios.push(audio);
      return audio;
    },
    host: {
      inHost: () => options.inHost ?? true,
      hasSoundAsset: async (id) => {
        log.push(`has ${id}`);
        return stored.has(id);
      },
      soundOutputUrl: async () => {
        log.push("url");
        return "http://127.0.0.1:47831/sound-output";
      },
      activeScreens: async () => [1, 2],
      publish: (event) => log.push(`publish ${JSON.stringify(event)}`),
      publishDirect: async (event) => {
        log.push(`direct ${JSON.stringify(event)}`);
      },
      upload: async (url, body, type) => {
        log.push(`upload ${url} ${type} ${body.size}`);
        if (heldUpload) await heldUpload;
        const status = options.uploadStatus ?? 201;
        if (status < 300) stored.add(decodeURIComponent(url.split("/").pop()!));
        return { status, text: options.uploadText ?? "" };
      },
    },
    now: () => 1234,
    ensureLibrary: async () => undefined,
    librarySound: (id) => [upload, other].find((s) => s.id === id),
    readSoundFile: async (id) => files.get(id),
    readImage: async (id) => images.get(id),
    soundEffectsOn: () => master,
    obsSoundLinkOn: () => options.link ?? true,
    toast: (text) => toasts.push(text),
    objectUrl: () => `blob:${++urls}`,
    releaseUrl: (url) => released.push(url),
  };
  const output = createSoundOutput(deps);
  return {
    output, log, toasts, audios, images, released,
    setMaster: (on: boolean) => (master = on),
    hold(): () => void {
      let release!: () => void;
      heldUpload = new Promise<void>((resolve) => (release = resolve));
      return () => {
        heldUpload = undefined;
        release();
      };
    },
  };
}

describe("playing a sound", () => {
  it("stops first, starts locally, uploads once per id and then tells OBS", async () => {
    const t = setup();
    await t.output.playSound(upload.id, 0.5, undefined, false, 2);
    await t.output.playSound(upload.id, 2);
    const playback = (volume: number, screen?: number) =>
      `direct ${JSON.stringify({ type: "soundPlayback", id: upload.id, url: `/audio/${upload.id}`, volume, ...(screen ? { screen } : {}) })}`;
    expect(t.log).toEqual([
      'publish {"type":"soundStop"}',
      `has ${upload.id}`,
      "url",
      `upload http://127.0.0.1:47831/cache-audio/${upload.id} audio/wav 4`,
      playback(0.5, 2),
      'publish {"type":"soundStop"}',
      `has ${upload.id}`,
      playback(1),
    ]);
    expect(t.audios[0]!.paused).toBe(true);
    expect(t.audios[0]!.currentTime).toBe(0);
    expect(t.audios[1]!.volume).toBe(1);
    expect(t.output.playingIds()).toEqual([upload.id]);
    expect(t.released).toEqual(["blob:1"]);
  });

  it("sends a file without a type as audio/mpeg and a catalogue sound by its own URL", async () => {
    const t = setup();
    await t.output.playSound(other.id);
    await t.output.playSound("mi-horn", 1, catalogue, false, 1);
    expect(t.log.filter((line) => line.startsWith("upload"))).toEqual([
      `upload http://127.0.0.1:47831/cache-audio/${other.id} audio/mpeg 4`,
    ]);
    expect(t.log.at(-1)).toBe(`direct ${JSON.stringify({ type: "soundPlayback", id: "mi-horn", url: kMp3, volume: 1, screen: 1 })}`);
    expect(t.audios[1]!.src).toBe(kMp3);
  });

  it.each([
    ["a preview, with the master switch off", { master: false }, true, []],
    ["OBS Sound Link off", { link: false }, false, ['publish {"type":"soundStop"}']],
    ["outside the host", { inHost: false }, false, []],
  ])("%s plays locally and publishes only what it must", async (_name, options, preview, published) => {
    const t = setup(options);
    await t.output.playSound(upload.id, 1, undefined, preview);
    expect(t.audios).toHaveLength(1);
    expect(t.log).toEqual(published);
  });

  it("plays nothing without the master switch unless it is a preview", async () => {
    const t = setup({ master: false });
    await t.output.playSound(upload.id);
    expect(t.audios).toHaveLength(0);
    expect(t.log).toEqual([]);
  });

  it("never lets OBS start an older sound after a newer start or a stop", async () => {
    const t = setup();
    const release = t.hold();
    const slow = t.output.playSound(upload.id, 1, undefined, false, 1);
    await Promise.resolve();
    await new Promise((resolve) => setTimeout(resolve, 0));
    const fast = t.output.playSound("mi-horn", 1, catalogue, false, 1);
    await fast;
    release();
    await slow;
    const playbacks = t.log.filter((line) => line.includes("soundPlayback"));
    expect(playbacks).toHaveLength(1);
    expect(playbacks[0]).toContain("mi-horn");
    // The upload still completed.
    expect(t.log.some((line) => line.startsWith("upload"))).toBe(true);

    // A stop of everything while an upload is held has the same effect.
    const again = setup();
    const releaseAgain = again.hold();
    const held = again.output.playSound(other.id);
    await new Promise((resolve) => setTimeout(resolve, 0));
    again.output.stopSounds();
    releaseAgain();
    await held;
    expect(again.log.filter((line) => line.includes("soundPlayback"))).toEqual([]);
    expect(again.log.filter((line) => line.includes("soundStop"))).toHaveLength(2);
  });

  it.each([
    ["a sound not in the library", "nope", undefined, {}, "This sound is missing from your library."],
    ["a catalogue URL off the host", "mi-x", { ...catalogue, audioUrl: "https://www.myinstants.com.evil.test/media/sounds/x.mp3" }, {}, "This MyInstants sound has an invalid source URL."],
    ["a library sound without its file", "x", { ...upload, id: "x" }, {}, "This sound is missing from local storage."],
    ["a refused start", upload.id, undefined, { refusePlay: true }, "Could not play this sound. The source may be unavailable."],
    ["an upload refused with text", upload.id, undefined, { uploadStatus: 413, uploadText: "Too large." }, "Sound plays in Gantrove, but OBS could not cache or play it: Too large."],
    ["an upload refused without text", upload.id, undefined, { uploadStatus: 500 }, "Sound plays in Gantrove, but OBS could not cache or play it: OBS audio cache returned HTTP 500."],
  ])("%s gives its toast", async (_name, id, record, options, toast) => {
    const t = setup(options);
    await t.output.playSound(id, 1, record);
    expect(t.toasts).toEqual([toast]);
  });

  it("names a catalogue sound that fails to load and forgets the entry", async () => {
    const t = setup({ link: false });
    await t.output.playSound("mi-horn", 1, catalogue);
    t.audios[0]!.fire("error");
    expect(t.toasts).toEqual(["“Horn” is unavailable at MyInstants. Choose another sound or open its catalog page."]);
    expect(t.output.playingIds()).toEqual([]);
  });

  it("stops only the sounds of one id when asked", async () => {
    const t = setup({ link: false });
    await t.output.playSound(upload.id, 1, undefined, true);
    t.output.stopSounds(other.id);
    expect(t.output.playingIds()).toEqual([upload.id]);
    expect(t.log.at(-1)).toBe(`publish {"type":"soundStop","id":"${other.id}"}`);
  });
});

describe("showing an image", () => {
  const id = "0b4d7e2c-1111-4222-8333-444455556666";
  it("uploads the image and publishes it on an active screen", async () => {
    const t = setup();
    t.images.set(id, { id, name: "cat.png", blob: new Blob(["png"], { type: "image/png" }) });
    await t.output.showImage(id, 2, 7);
    expect(t.log.slice(-2)).toEqual([
      `upload http://127.0.0.1:47831/cache-audio/${id} image/png 3`,
      `direct ${JSON.stringify({ type: "imagePlayback", id, url: `/audio/${id}`, screen: 2, durationSeconds: 7 })}`,
    ]);
    expect(t.toasts).toEqual([]);
  });

  it("says which screen is not active, and fails plainly for a missing image", async () => {
    const t = setup();
    t.images.set(id, { id, name: "cat.png", blob: new Blob(["png"], { type: "image/png" }) });
    await t.output.showImage(id, 3, 5);
    await t.output.showImage("missing", 1, 5);
    expect(t.toasts).toEqual([
      "Screen 3 is not active in OBS. Add its Gantrove browser source, then try again.",
      "Could not show this image. Check that it is saved on this device and the OBS Sound output screen is open.",
    ]);
    expect(t.log.some((line) => line.includes("imagePlayback"))).toBe(false);
  });
});
