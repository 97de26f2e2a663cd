import { IDBFactory } from "fake-indexeddb";
import { Blob as NodeBlob, File as NodeFile } from "node:buffer";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBridge } from "../../host/tests/fake-bridge";

beforeEach(() => {
  vi.resetModules();
  vi.stubGlobal("indexedDB", new IDBFactory());
  vi.stubGlobal("Blob", NodeBlob);
  vi.stubGlobal("File", NodeFile);
});
afterEach(() => {
  vi.useRealTimers();
  FakeBridge.uninstall();
});

describe("retrying a failed catalogue load", () => {
  async function browserFailingWith(message: string, open: () => boolean) {
    vi.useFakeTimers();
    const bridge = new FakeBridge().on("myinstants_list", () => {
      throw message;
    }).install();
    const { CatalogBrowser } = await import("../browse");
    const browser = new CatalogBrowser(() => {}, open);
    await browser.load(true);
    const calls = () => bridge.calls.filter((call) => call.cmd === "myinstants_list").length;
    return { browser, calls };
  }

  it("retries every 5 s while the dialog is open and stops when it closes", async () => {
    let open = true;
    const { browser, calls } = await browserFailingWith("Could not reach MyInstants: timed out", () => open);
    expect(browser.error).toBe("Could not reach MyInstants: timed out");
    await vi.advanceTimersByTimeAsync(4999);
    expect(calls()).toBe(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(calls()).toBe(2);
    await vi.advanceTimersByTimeAsync(5000);
    expect(calls()).toBe(3);
    open = false;
    await vi.advanceTimersByTimeAsync(20_000);
    expect(calls()).toBe(3);
  });

  it.each([
    ["MyInstants answered HTTP 404.", false],
    ["Too many requests (429)", false],
    ["HTTP 403", false],
    ["Error 4041 while reading", true],
    ["code 1404", true],
  ])("%s is retried: %s", async (message, retried) => {
    const { calls } = await browserFailingWith(message, () => true);
    await vi.advanceTimersByTimeAsync(5000);
    expect(calls()).toBe(retried ? 2 : 1);
  });
});

describe("importing sound files", () => {
  it("skips a text file and a second copy of an upload, and says so", async () => {
    const { importSoundFiles, importToast } = await import("../import");
    const measure = async () => 1.5;
    const first = await importSoundFiles([new File(["ID3 data"], "Horn.mp3", { type: "audio/mpeg" })], measure);
    expect(importToast(first)).toBe("1 sound(s) added.");
    const again = await importSoundFiles(
      [new File(["hello"], "notes.txt", { type: "text/plain" }), new File(["ID3 data"], "HORN.MP3", { type: "audio/mpeg" })],
      measure,
    );
    expect(importToast(again)).toBe("0 sound(s) added · 2 skipped (valid MP3/WAV/OGG, no duplicates).");
    expect(importToast({ added: [], skipped: 0 })).toBeUndefined();
  });

  it.each([
    ["an empty file", new File([], "a.wav"), 1],
    ["a file typed as video", new File(["x"], "a.ogg", { type: "video/ogg" }), 1],
    ["a file without a type", new File(["x"], "a.ogg"), 1],
  ])("checks %s", async (_name, file, duration) => {
    const { importSoundFiles } = await import("../import");
    const result = await importSoundFiles([file], async () => duration);
    expect(result.added.length + result.skipped).toBe(1);
    expect(result.added.length).toBe(file.size > 0 && (file.type === "" || file.type.startsWith("audio/")) ? 1 : 0);
  });

  it("skips a file whose duration cannot be measured, and puts a new sound first", async () => {
    const { importSoundFiles } = await import("../import");
    const library = await import("../library");
    const durations = [Infinity, 0, 2];
    const result = await importSoundFiles(
      ["a.wav", "b.wav", "c.wav"].map((name) => new File(["RIFF"], name, { type: "audio/wav" })),
      async () => durations.shift()!,
    );
    expect(result.skipped).toBe(2);
    expect(library.librarySounds().map((s) => s.name)).toEqual(["c.wav"]);
    expect(result.added[0]).toMatchObject({ name: "c.wav", size: 4, duration: 2, favorite: false, event: "" });
  });
});
