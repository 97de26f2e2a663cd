import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBridge } from "../../host/tests/fake-bridge";
import { useStorage } from "../../settings/storage";
import { QuotaStorage } from "../../settings/tests/quota-storage";
import { metrics } from "../live";
import {
  changeSelected,
  deleteSelected,
  editorState,
  ensureSourceUrl,
  markTargetEdited,
  overlayUrl,
  pollNowPlaying,
  saveEditor,
  selected,
  takeCopy,
  testMessage,
  testOverlay,
} from "../manager";
import { newOverlay, type OverlayConfig } from "../records";
import { kOverlaysKey, loadOverlays, savedOverlays } from "../store";

let storage: QuotaStorage;
let bridge: FakeBridge;
let published: Record<string, unknown>[];

function seed(list: OverlayConfig[]): void {
  storage.items.set(`${kOverlaysKey}.default`, JSON.stringify(list));
  loadOverlays();
  takeCopy();
}

function stored(): OverlayConfig[] {
  return JSON.parse(storage.items.get(`${kOverlaysKey}.default`) ?? "[]");
}

beforeEach(() => {
  storage = new QuotaStorage();
  useStorage(storage);
  published = [];
  bridge = new FakeBridge()
    .on("publish_overlay_event", ({ event }) => {
      published.push(event);
      return 1;
    })
    .on("overlay_source_url", () => "http://127.0.0.1:47831/overlay")
    .install();
  document.body.innerHTML = `<div id="toast"></div>`;
});

afterEach(() => {
  FakeBridge.uninstall();
  useStorage(undefined);
  vi.useRealTimers();
});

const goal = (id: string): OverlayConfig => ({ ...newOverlay(id), name: id, kind: "likesGoal", target: 100, whenReached: "increase", increaseBy: 50 });

describe("saving and deleting", () => {
  it("takes goal state from the live list unless the editor changed that overlay's target", () => {
    seed([goal("a"), goal("b")]);
    // Goals move on while the editor is open.
    for (const overlay of savedOverlays()) Object.assign(overlay, { target: 150, goalHandledTarget: 100, goalLastLikes: 120, goalRoomId: "room" });
    changeSelected((o) => ({ ...o, color: "#123456" }));
    expect(saveEditor()).toBe(true);
    expect(stored()[0]).toMatchObject({ color: "#123456", target: 150, goalHandledTarget: 100, goalLastLikes: 120, goalRoomId: "room" });

    takeCopy();
    changeSelected((o) => ({ ...o, target: 999, goalHandledTarget: 0 }));
    markTargetEdited("a");
    saveEditor();
    expect(stored().map((o) => o.target)).toEqual([999, 150]);
    expect(published.filter((e) => e.type === "overlayConfig").map((e) => e.overlayId)).toEqual(["a", "b", "a", "b"]);
    expect(editorState().unsaved).toBe(false);
  });

  it("a refused write keeps the stored list and the edits", () => {
    seed([goal("a")]);
    changeSelected((o) => ({ ...o, name: "renamed" }));
    storage.refuse = true;
    expect(saveEditor()).toBe(false);
    expect(stored()[0]!.name).toBe("a");
    expect(editorState().unsaved).toBe(true);
    expect(document.getElementById("toast")!.textContent).toBe("Overlays could not be saved on this device.");
  });

  it("deleting also saves the other overlays' edits and publishes no overlayConfig", async () => {
    seed([goal("a"), goal("b")]);
    editorState().copy[1]!.name = "edited b";
    const confirm = vi.spyOn(await import("../../shell/dialog"), "confirmDialog").mockResolvedValue(true);
    expect(await deleteSelected()).toBe(true);
    expect(confirm).toHaveBeenCalledWith("Delete this overlay from this device?", "Delete overlay", "Delete overlay?");
    expect(stored().map((o) => o.name)).toEqual(["edited b"]);
    expect(published).toEqual([]);
    expect(selected()?.id).toBe("b");
  });
});

describe("the browser-source URL", () => {
  it("carries the record with the live counts and countdown, percent-encoded except the unreserved marks", async () => {
    await ensureSourceUrl();
    metrics.counts.likes = 7;
    const overlay = { ...newOverlay("t"), kind: "timer" as const, durationSeconds: 90, message: "it's (a) ~test* ü" };
    const url = overlayUrl(overlay, true);
    expect(url.startsWith("http://127.0.0.1:47831/overlay?config=")).toBe(true);
    expect(url.endsWith("&preview=1")).toBe(true);
    expect(url).toContain("it's%20(a)%20~test*%20%C3%BC");
    const config = JSON.parse(decodeURIComponent(url.slice(url.indexOf("=") + 1, url.indexOf("&"))));
    expect(config.metrics).toEqual({ likes: 7, shares: 0, followers: 0 });
    expect(config.timer).toEqual({ remainingMs: 90_000, running: false, deadlineAt: 0 });
  });
});

describe("the test", () => {
  it.each([
    [true, 1, "Overlay tested in local visual preview and sent to the connected OBS source."],
    [true, 0, "Overlay tested in local visual preview. No OBS browser source received it."],
    [false, 2, "Overlay test sent to OBS, but the local preview did not receive it."],
    [false, 0, "No local preview or OBS browser source received the test."],
  ])("preview answered %s, %d OBS sources", (answered, count, message) => {
    expect(testMessage(answered, count)).toBe(message);
  });

  it("with a preview and one OBS source the command answers 2: one OBS source", async () => {
    bridge.on("publish_overlay_event", () => {
      queueMicrotask(() => window.dispatchEvent(new MessageEvent("message", { data: { type: "gantrove-overlay-test", overlayId: "o" }, source: window })));
      return 2;
    });
    const overlay = { ...newOverlay("o"), events: ["tts" as const, "gift" as const] };
    expect(await testOverlay(overlay, window)).toBe("Overlay tested in local visual preview and sent to the connected OBS source.");
    expect(bridge.calls.at(-1)!.args).toEqual({ event: { type: "overlayTest", overlayId: "o", sampleType: "gift", eventLabel: "sent a gift" } });
  });

  it("without an answer within 1,500 ms counts every stream as OBS; a refusal has its own sentence", async () => {
    vi.useFakeTimers();
    const pending = testOverlay(newOverlay("o"), window);
    await vi.advanceTimersByTimeAsync(1500);
    expect(await pending).toBe("Overlay test sent to OBS, but the local preview did not receive it.");
    bridge.on("publish_overlay_event", () => {
      throw "Invalid overlay test sample.";
    });
    expect(await testOverlay(newOverlay("o"), window)).toBe("Could not send the overlay test. Check the local source connection and try again.");
    expect(await testOverlay({ ...newOverlay("n"), kind: "nowPlaying" }, window)).toBe(
      "Could not send the Now Playing test. Check the local source connection and try again.",
    );
  });
});

describe("the now-playing poll", () => {
  it("publishes a track once per Now Playing overlay, also from overlapping polls, and a changed track again", async () => {
    seed([{ ...newOverlay("n1"), kind: "nowPlaying" }, { ...newOverlay("n2"), kind: "nowPlaying" }, newOverlay("e")]);
    let track = { player: "p", title: "One", artist: "A", album: "B", artwork: null };
    bridge.on("now_playing", () => track);
    await Promise.all([pollNowPlaying(), pollNowPlaying()]);
    await pollNowPlaying();
    expect(published.map((e) => `${e.overlayId}:${e.title}`)).toEqual(["n1:One", "n2:One"]);
    track = { ...track, title: "Two" };
    await pollNowPlaying();
    expect(published.map((e) => `${e.overlayId}:${e.title}`).slice(2)).toEqual(["n1:Two", "n2:Two"]);
    bridge.on("now_playing", () => null);
    await pollNowPlaying();
    expect(published.at(-1)).toEqual({ type: "nowPlaying", overlayId: "n2", eventLabel: "nowPlaying" });
  });

  it("shows a reading failure once until it changes", async () => {
    seed([{ ...newOverlay("n1"), kind: "nowPlaying" }]);
    bridge.on("now_playing", () => {
      throw "no session bus";
    });
    await pollNowPlaying();
    expect(document.getElementById("toast")!.textContent).toBe("Now Playing could not read a system media session: no session bus");
    document.getElementById("toast")!.textContent = "";
    await pollNowPlaying();
    expect(document.getElementById("toast")!.textContent).toBe("");
  });
});
