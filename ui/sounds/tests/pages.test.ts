// The Screens page and the Sound effects page under happy-dom, with a fake host, and what sounds
// hand to the gift trigger health.
import { IDBFactory } from "fake-indexeddb";
import { Blob as NodeBlob } from "node:buffer";
import { render } from "lit-html";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ActionStep } from "../../actions/model";
import { stepKind, type StepContext } from "../../actions/steps/kinds";
import { kShortcutEvent } from "../../host/global-shortcut";
import { FakeBridge } from "../../host/tests/fake-bridge";
import { liveHook } from "../../live/hooks";
import { overlayHook } from "../../overlays/hooks";
import { navigate, renderView } from "../../shell/navigation";
import { answerDialog, freshWindow, settle, text } from "../../shell/tests/dom";
import { useStorage } from "../../settings/storage";
import { QuotaStorage } from "../../settings/tests/quota-storage";
import { loadProfileStore } from "../../settings/store";
import { loadSoundSettings } from "../alert-state";
import { addToLibrary, ensureSoundLibrary, saveLibrarySound } from "../library";
import { registerGlobalShortcuts } from "../../actions/shortcuts";
import "../register";
import { soon } from "../../shell/tests/wait";

let storage: QuotaStorage;
const button = (label: string) => [...document.querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent!.trim() === label);
const published = (bridge: FakeBridge) =>
  bridge.calls.filter((c) => c.cmd === "publish_overlay_event").map((c) => (c.args as { event: { type: string; enabled?: boolean } }).event);

beforeEach(() => {
  vi.stubGlobal("indexedDB", new IDBFactory());
  storage = new QuotaStorage();
  useStorage(storage);
  loadProfileStore();
  loadSoundSettings();
  freshWindow();
});
afterEach(() => {
  vi.useRealTimers();
  useStorage(undefined);
  FakeBridge.uninstall();
});

describe("Screens page", () => {
  function host(screens: () => number[] | Promise<number[]>) {
    return new FakeBridge()
      .on("sound_output_url", () => "http://127.0.0.1:47831/sound-output")
      .on("active_screens", screens)
      .on("publish_overlay_event", () => 1)
      .install();
  }
  const polls = (bridge: FakeBridge) => bridge.calls.filter((c) => c.cmd === "active_screens").length;

  it("shows the ten links and their status, polling every 4 s only while shown", async () => {
    vi.useFakeTimers();
    const bridge = host(() => [1, 2]);
    renderView("Screens");
    await vi.advanceTimersByTimeAsync(0);
    const badges = [...document.querySelectorAll("[data-screen-status]")].map((b) => b.textContent);
    expect(badges).toEqual(["Active in OBS", "Active in OBS", ...Array(8).fill("Waiting for OBS")]);
    expect(document.querySelector<HTMLInputElement>("[data-screen='3'] input")!.value).toBe("http://127.0.0.1:47831/sound-output?screen=3");
    expect(polls(bridge)).toBe(1);
    await vi.advanceTimersByTimeAsync(8000);
    expect(polls(bridge)).toBe(3);
    await navigate("Home");
    await vi.advanceTimersByTimeAsync(20_000);
    expect(polls(bridge)).toBe(3);
  });

  it("drops a status that arrives after the user left", async () => {
    let answer!: (screens: number[]) => void;
    host(() => new Promise<number[]>((resolve) => (answer = resolve)));
    renderView("Screens");
    await settle();
    renderView("Screens");
    const first = answer;
    await settle();
    first([4]);
    await settle();
    expect(document.querySelector("[data-screen='4'] [data-screen-status]")!.textContent).toBe("Checking…");
  });

  it("turning the link off tells OBS, then stops its sounds, and the test sound names its screen", async () => {
    const bridge = host(() => [2]);
    renderView("Screens");
    await settle();
    document.querySelector<HTMLInputElement>("input[aria-label='Enable OBS sound output']")!.click();
    await settle();
    expect(published(bridge)).toEqual([
      { type: "soundOutputEnabled", enabled: false, eventLabel: "soundOutputEnabled" },
      { type: "soundStop", eventLabel: "soundStop" },
    ]);
    expect(storage.getItem("gantrove.obs-sound-link-enabled.default")).toBe("false");
    expect(document.body.textContent).toContain("OBS playback is turned off.");
    document.querySelectorAll<HTMLElement>("[data-screen='2'] button")[1]!.click();
    await settle();
    expect(published(bridge).at(-1)).toMatchObject({ type: "soundPlayback", url: "/test-sound.wav", volume: 0.7, screen: 2 });
    expect(text("toast")).toBe("Test sound sent to Screen 2.");
    document.querySelectorAll<HTMLElement>("[data-screen='5'] button")[1]!.click();
    await settle();
    expect(text("toast")).toBe("Screen 5 is not connected. Add its OBS Sound Link browser source and try again.");
  });
});

describe("Sound effects page", () => {
  it("lists the alerts it can name and stores a deletion", async () => {
    storage.setItem(
      "gantrove.sound-alerts.default",
      JSON.stringify([
        { id: "a1", soundId: "mi-horn", trigger: "gift", enabled: true, catalogSound: { name: "Horn", audioUrl: "https://www.myinstants.com/media/sounds/horn.mp3", pageUrl: "https://www.myinstants.com/en/instant/horn/" } },
        { id: "a2", soundId: "gone", trigger: "follow", enabled: true },
      ]),
    );
    loadSoundSettings();
    renderView("Sound effects");
    // The library's database answers on later turns of the event loop.
    await soon(() => expect(document.querySelector(".sound-alerts")).not.toBeNull());
    const rows = [...document.querySelectorAll(".sound-alert")].map((row) => row.textContent!.replace(/\s+/g, " ").trim());
    expect(rows).toHaveLength(1);
    expect(rows[0]).toContain("Any Gift");
    expect(rows[0]).toContain("Horn");
    expect(document.body.textContent).toContain("2 configured alerts; each alert has its own volume and on/off switch.");
    button("Delete")!.click();
    await settle();
    answerDialog("confirm");
    await settle();
    expect(JSON.parse(storage.getItem("gantrove.sound-alerts.default")!).map((a: { id: string }) => a.id)).toEqual(["a2"]);
  });
});

describe("gift trigger uses", () => {
  it('name a gift alert by its library sound, else "Sound alert"', () => {
    storage.setItem(
      "gantrove.sound-alerts.default",
      JSON.stringify([
        { id: "u1", soundId: "use-named", trigger: "gift", giftId: "5655", enabled: true },
        { id: "u2", soundId: "use-unnamed", trigger: "gift", giftId: "5655", enabled: true },
        { id: "u3", soundId: "use-missing", trigger: "gift", giftId: "7934", enabled: true },
        { id: "u4", soundId: "use-named", trigger: "follow", enabled: true },
      ]),
    );
    loadSoundSettings();
    const sound = { size: 1, duration: 1, favorite: false, event: "" };
    addToLibrary({ ...sound, id: "use-named", name: "Airhorn" });
    addToLibrary({ ...sound, id: "use-unnamed", name: "" });
    expect(liveHook("sound-gifts")!.uses()).toEqual([
      { giftId: "5655", name: "Airhorn", target: "sound:u1" },
      { giftId: "5655", name: "Sound alert", target: "sound:u2" },
      { giftId: "7934", name: "Sound alert", target: "sound:u3" },
    ]);
  });
});

describe("media steps", () => {
  const context: StepContext = { trigger: "manual", profileId: "default", fill: (text) => text };
  const step = (type: ActionStep["type"]) => ({ id: `${type}-1`, type, ...stepKind(type)!.create() }) as ActionStep;

  it("join the step table with their fields and store display seconds as whole seconds", () => {
    expect(["sound", "image", "stop"].map((type) => stepKind(type)?.label)).toEqual(["Play sound", "Show image", "Stop sounds"]);
    expect(step("sound")).toEqual({ id: "sound-1", type: "sound", value: "", screen: 1 });
    expect(step("image")).toEqual({ id: "image-1", type: "image", value: "", deviceId: "", duration: 5, screen: 1 });
    const image = step("image");
    const host = document.createElement("div");
    render(stepKind("image")!.field!({ step: image, update: (fields) => Object.assign(image, fields) }), host);
    const seconds = host.querySelector<HTMLInputElement>("input[type=number]")!;
    const stored = ["", "2.5", "0", "99", "abc", "Infinity"].map((text) => {
      seconds.value = text;
      seconds.dispatchEvent(new Event("change"));
      return image.duration;
    });
    expect(stored).toEqual([5, 3, 1, 60, 5, 5]);
  });

  it("a stop step stops every sound and tells OBS", async () => {
    const bridge = new FakeBridge().on("publish_overlay_event", () => 1).install();
    await stepKind("stop")!.run(step("stop"), context);
    expect(published(bridge)).toEqual([{ type: "soundStop", eventLabel: "soundStop" }]);
  });

  it("play a sound step on its screen, and a shortcut or countdown sound on every screen", async () => {
    const chords = new Map<string, number>();
    const bridge = new FakeBridge()
      .on("has_sound_asset", () => true)
      .on("publish_overlay_event", () => 1)
      .on("plugin:global-shortcut|unregister_all", () => chords.clear())
      .on("plugin:global-shortcut|register", ({ shortcut }: { shortcut: string }) => chords.set(shortcut, chords.size + 1).size)
      .on("plugin:global-shortcut|is_registered", ({ shortcut }: { shortcut: string }) => chords.has(shortcut))
      .install();
    // Files go through the database's structured clone, which knows Node's blobs only.
    vi.stubGlobal("Blob", NodeBlob);
    const horn = { id: "horn", name: "Horn", size: 1, duration: 1, favorite: false, event: "", shortcut: "F8" };
    await saveLibrarySound(horn, new Blob(["x"], { type: "audio/wav" }));
    await ensureSoundLibrary();
    addToLibrary(horn);
    const playbacks = () => published(bridge).filter((event) => event.type === "soundPlayback");

    await stepKind("sound")!.run({ ...step("sound"), value: "horn", screen: 3 }, context);
    await stepKind("sound")!.run(step("sound"), context);
    overlayHook("playSound")!("horn", 1);
    // A newer start keeps OBS from starting an older sound still on its way, so the countdown's
    // sound reaches OBS before the shortcut starts the same one again.
    await soon(() => expect(playbacks()).toHaveLength(2));
    registerGlobalShortcuts();
    await soon(() => expect(chords.has("F8")).toBe(true));
    bridge.deliver(kShortcutEvent, { shortcut: "F8", id: chords.get("F8"), state: "Pressed" });
    await soon(() => expect(playbacks()).toHaveLength(3));
    expect(playbacks()).toEqual([
      { type: "soundPlayback", id: "horn", url: "/audio/horn", volume: 1, screen: 3 },
      { type: "soundPlayback", id: "horn", url: "/audio/horn", volume: 1 },
      { type: "soundPlayback", id: "horn", url: "/audio/horn", volume: 1 },
    ]);
  });
});
