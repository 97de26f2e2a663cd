import { IDBFactory } from "fake-indexeddb";
import { Blob as NodeBlob, File as NodeFile } from "node:buffer";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { settingKey } from "../../settings/keys";
import { QuotaStorage } from "../../settings/tests/quota-storage";
import type { LibrarySound } from "../library-types";

const abc: LibrarySound = { id: "abc", name: "abc.mp3", size: 10, duration: 1, favorite: false, event: "" };
const alertsKey = settingKey("gantrove.sound-alerts", "default");

beforeEach(() => {
  vi.resetModules();
  vi.stubGlobal("indexedDB", new IDBFactory());
  // Files go through the database's structured clone, which knows Node's blobs only.
  vi.stubGlobal("Blob", NodeBlob);
  vi.stubGlobal("File", NodeFile);
  document.body.innerHTML = '<div id="toast"></div>';
});
let reset: (() => void) | undefined;
afterEach(() => reset?.());

// The settings modules of this test's module graph read from `storage`.
async function modules(storage?: QuotaStorage) {
  const settings = await import("../../settings/storage");
  if (storage) settings.useStorage(storage);
  reset = () => settings.useStorage(undefined);
  const library = await import("../library");
  const state = await import("../alert-state");
  return { library, state };
}

describe("the sound library", () => {
  it("stores records with their files and loads them once per run", async () => {
    const { library } = await modules();
    await library.saveLibrarySound(abc, new Blob(["ID3"], { type: "audio/mpeg" }));
    await library.saveLibrarySound({ ...abc, id: "mi-x", source: "myinstants" });
    const first = library.ensureSoundLibrary();
    expect(library.ensureSoundLibrary()).toBe(first);
    expect((await first).map((s) => s.id).sort()).toEqual(["abc", "mi-x"]);
    expect(library.libraryLoaded()).toBe(true);
    expect(await (await library.readSoundFile("abc"))!.text()).toBe("ID3");
    expect(await library.readSoundFile("mi-x")).toBeUndefined();
  });

  it("keeps a failed open for the rest of the run", async () => {
    const { library } = await modules();
    const open = vi.spyOn(indexedDB, "open").mockImplementationOnce(() => {
      throw new Error("denied");
    });
    await expect(library.ensureSoundLibrary()).rejects.toThrow("denied");
    expect(library.libraryLoaded()).toBe(true);
    await expect(library.saveLibrarySound(abc)).rejects.toThrow("denied");
    expect(open).toHaveBeenCalledTimes(1);
  });
});

describe("converting older assignments", () => {
  it("plays {abc: follow} at once, stores it once, and never converts again", async () => {
    const storage = new QuotaStorage();
    storage.setItem("gantrove.sound-assignments", '{"abc":"follow"}');
    const { library, state } = await modules(storage);
    await library.saveLibrarySound(abc, new Blob(["x"]));
    state.loadSoundSettings();
    const played: string[] = [];
    const record = { id: "1", type: "follow", username: "u", timestamp: 0, test: false } as const;
    state.playAlerts(record, async (id) => void played.push(id));
    expect(played).toEqual([]);
    await library.ensureSoundLibrary();
    state.playAlerts(record, async (id) => void played.push(id));
    expect(played).toEqual(["abc"]);
    expect(storage.getItem(alertsKey)).toBeNull();

    state.storeConvertedAlerts();
    expect(JSON.parse(storage.getItem(alertsKey)!)).toEqual([
      { id: "legacy-abc", soundId: "abc", trigger: "follow", enabled: true, volume: 1, screen: 1 },
    ]);
    expect(state.commitSoundAlerts([])).toBe(true);
    state.loadSoundSettings();
    state.storeConvertedAlerts();
    expect(storage.getItem(alertsKey)).toBe("[]");
    expect(state.soundAlerts()).toEqual([]);
  });

  it("undoes an edit that cannot be stored, and reads both switches on unless exactly false", async () => {
    const storage = new QuotaStorage();
    storage.setItem("gantrove.sound-effects-enabled", "FALSE");
    storage.setItem("gantrove.obs-sound-link-enabled", "false");
    const { state } = await modules(storage);
    state.loadSoundSettings();
    expect([state.soundEffectsOn(), state.obsSoundLinkOn()]).toEqual([true, false]);
    storage.refuse = true;
    const alert = { id: "a", soundId: "s", trigger: "follow", enabled: true, screen: 1 } as const;
    expect(state.commitSoundAlerts([alert])).toBe(false);
    expect(state.soundAlerts()).toEqual([]);
    expect(state.setObsSoundLinkOn(true)).toBe(false);
    expect(state.obsSoundLinkOn()).toBe(false);
    expect(document.body.textContent).toContain("OBS Sound Link setting could not be saved on this device.");
  });
});

describe("the alert walk", () => {
  it("plays library sounds, falls back to the catalogue sound, skips the rest, in list order", async () => {
    const storage = new QuotaStorage();
    const horn = { name: "Horn", audioUrl: "https://www.myinstants.com/media/sounds/horn.mp3", pageUrl: "https://www.myinstants.com/en/instant/horn/" };
    storage.setItem(alertsKey, JSON.stringify([
      { id: "a1", soundId: "mi-horn", trigger: "gift", enabled: true, catalogSound: horn, screen: 3, volume: 0.4 },
      { id: "a2", soundId: "abc", trigger: "gift", enabled: true, giftId: "5655", catalogSound: horn },
      { id: "a3", soundId: "nowhere", trigger: "gift", enabled: true },
      { id: "a4", soundId: "abc", trigger: "follow", enabled: true },
    ]));
    const { library, state } = await modules(storage);
    await library.saveLibrarySound(abc, new Blob(["x"]));
    await library.ensureSoundLibrary();
    state.loadSoundSettings();
    const plays: unknown[] = [];
    state.playAlerts({ id: "1", type: "gift", giftId: "5655", username: "u", timestamp: 0, test: true }, async (...args) => void plays.push(args));
    expect(plays).toEqual([
      ["mi-horn", 0.4, { id: "mi-horn", size: 0, duration: 0, favorite: false, event: "", source: "myinstants", ...horn }, false, 3],
      ["abc", 1, undefined, false, 1],
    ]);
  });
});

describe("the image store", () => {
  const png = (size: number, name = "cat.png", type = "image/png") => {
    const file = new File(["x"], name, { type });
    Object.defineProperty(file, "size", { value: size });
    return file;
  };
  const decoded = (width: number, height: number) => async () => ({ width, height, close() {} });

  it.each([
    ["a BMP", png(10, "a.bmp", "image/bmp"), "Choose a PNG, JPG, WebP, or GIF image."],
    ["26,214,401 bytes", png(26_214_401), "Image must be smaller than 25 MB."],
    ["an empty file", png(0), "Image must be smaller than 25 MB."],
    ["a blank name", png(10, "  "), "The selected image has no filename."],
  ])("refuses %s", async (_name, file, message) => {
    const images = await import("../images");
    await expect(images.saveActionImage(file, decoded(10, 10))).rejects.toThrow(message);
  });

  it("refuses a 10,000 × 6,000 image and keeps one at the limit", async () => {
    const images = await import("../images");
    const gif = png(26_214_400, "big.gif", "image/gif");
    await expect(images.saveActionImage(gif, decoded(10_000, 6_000))).rejects.toThrow("This image’s dimensions are too large to use safely.");
    await expect(images.saveActionImage(gif, decoded(0, 6_000))).rejects.toThrow("too large");
    const saved = await images.saveActionImage(png(1, "a".repeat(130)), decoded(10_000, 5_000));
    expect(saved.name).toHaveLength(120);
    expect((await images.readActionImage(saved.id))?.name).toBe(saved.name);
  });

  it("reads an id that cannot be one as missing without opening anything", async () => {
    const images = await import("../images");
    const open = vi.spyOn(indexedDB, "open");
    expect(await images.readActionImage("0".repeat(35))).toBeUndefined();
    expect(await images.readActionImage("../../etc/passwd-0000000000000000000")).toBeUndefined();
    expect(open).not.toHaveBeenCalled();
    expect(await images.readActionImage("0".repeat(36))).toBeUndefined();
    expect(open).toHaveBeenCalledTimes(1);
  });
});
