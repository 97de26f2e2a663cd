// Lists that change with every LIVE event are stored at once when the stream is quiet and at
// most once per interval in a burst, always to the profile they belong to.
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { FakeBridge } from "../../host/tests/fake-bridge";
import { liveWindow, warmUp } from "./live-window";

beforeAll(warmUp);
afterEach(() => {
  vi.useRealTimers();
  FakeBridge.uninstall();
});

const join = (username: string) => ({ id: 1, type: "join", username, nickname: "", timestamp: 1, test: false, avatarUrl: null });
const storedNames = (text: string | null) => (JSON.parse(text ?? "[]") as { username: string }[]).map((e) => e.username);

describe("storing the history of a LIVE stream", () => {
  it("stores a quiet stream's records at once and a burst at most every 250 ms, the latest list", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance"] });
    const win = await liveWindow();
    await win.pipeline.subscribeLive();
    const stored = () => storedNames(win.storage.getItem("gantrove.events.default"));
    win.bridge.deliver("live-event", join("a"));
    expect(stored()).toEqual(["a"]);
    win.bridge.deliver("live-event", join("b"));
    win.bridge.deliver("live-event", join("c"));
    expect(stored()).toEqual(["a"]);
    vi.advanceTimersByTime(249);
    expect(stored()).toEqual(["a"]);
    vi.advanceTimersByTime(1);
    expect(stored()).toEqual(["c", "b", "a"]);
    vi.advanceTimersByTime(1000);
    win.bridge.deliver("live-event", join("d"));
    expect(stored()).toEqual(["d", "c", "b", "a"]);
  });

  it("a change still waiting goes to its own profile when the profile is switched", async () => {
    const win = await liveWindow({
      stored: {
        "gantrove.profile-store": JSON.stringify({
          version: 1, defaultId: "default", activeId: "default",
          profiles: [{ id: "default", name: "A", icon: "A", color: "#000000" }, { id: "other", name: "B", icon: "B", color: "#000000" }],
        }),
        "gantrove.events.other": JSON.stringify([{ id: "1", type: "like", username: "kept", timestamp: 1, test: false }]),
      },
    });
    await win.pipeline.subscribeLive();
    win.bridge.deliver("live-event", join("a"));
    win.bridge.deliver("live-event", join("b"));
    (await import("../../settings/profiles")).switchProfile("other");
    expect(storedNames(win.storage.getItem("gantrove.events.default"))).toEqual(["b", "a"]);
    expect(storedNames(win.storage.getItem("gantrove.events.other"))).toEqual(["kept"]);
    expect(win.history.eventHistory().map((e) => e.username)).toEqual(["kept"]);
  });
});
