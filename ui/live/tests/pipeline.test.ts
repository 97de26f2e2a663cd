// The LIVE road with a fake bridge and recording hooks: the order of the hand-offs, arrival order
// under load, storage failures, the coins, the history's cap, and the status.
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { FakeBridge } from "../../host/tests/fake-bridge";
import { settle } from "../../shell/tests/dom";
import { connected, liveWindow, nextFrame, recordingHooks, warmUp } from "./live-window";

beforeAll(warmUp);

const gift = (extra: Record<string, unknown> = {}) => ({
  id: 1, type: "gift", username: "viewer", nickname: "V", timestamp: 1_700_000_000_000, test: false,
  avatarUrl: null, giftId: "5655", giftName: "Rose", quantity: 3, ...extra,
});
const like = (extra: Record<string, unknown> = {}) => ({
  id: 2, type: "like", username: "fan", nickname: "", timestamp: 1_700_000_000_000, test: false, avatarUrl: null,
  quantity: 5, totalLikes: null, ...extra,
});
const savedRose = (coins: number) => JSON.stringify([{ id: "5655", name: "Rose", coins, icon: "", lastSeen: 0 }]);

afterEach(() => {
  vi.useRealTimers();
  FakeBridge.uninstall();
});

async function subscribed(options: Parameters<typeof liveWindow>[0] = {}) {
  const win = await liveWindow({ hooks: (log) => recordingHooks(log), ...options });
  await win.pipeline.subscribeLive();
  win.log.length = 0;
  return win;
}

describe("the hand-offs of one record", () => {
  it.each([
    [
      "a gift the catalogue does not know",
      gift(),
      [
        "broadcast",
        "toast New TikTok gift detected: Rose added to the gift catalog.",
        "speech gift",
        "countdowns gift",
        "history",
        "publish gift",
        "load-library",
        "store-alerts",
        "alerts gift",
        "actions gift coins=0",
      ],
    ],
    [
      "a like without a total, in a room",
      like(),
      ["broadcast", "speech like", "likes room-1 5", "countdowns like", "history", "publish like", "load-library", "store-alerts", "alerts like", "actions like coins=undefined"],
    ],
  ])("%s goes through them in order", async (_, payload, expected) => {
    const win = await subscribed();
    win.status.applyLiveStatus(connected);
    win.log.length = 0;
    win.bridge.deliver("live-event", payload);
    await settle(10);
    expect(win.log).toEqual(expected);
    expect(win.published[0]).toMatchObject({ type: payload.type, eventLabel: payload.type === "gift" ? "Rose × 3" : "liked", test: false });
  });

  it("counts likes from the counter, shares and follows once whatever their quantity", async () => {
    const win = await subscribed({ stored: { "gantrove.username.default": "saved" } });
    for (const payload of [like({ totalLikes: 40 }), like({ quantity: undefined }), { ...like(), type: "share", quantity: 3 }, { ...like(), type: "follow" }])
      win.bridge.deliver("live-event", payload);
    await settle(10);
    // Without a room id or a status user the room is the saved handle.
    expect(win.log.filter((e) => /^(likes|share|follow)/.test(e))).toEqual(["likes saved 40", "likes saved 41", "share", "follow"]);
  });

  it("keeps publish, history and counter order for 50 records while the first action never ends", async () => {
    const win = await subscribed({
      hooks: (log) => recordingHooks(log, { actions: () => new Promise<void>(() => {}) }),
    });
    for (let i = 0; i < 50; i++) win.bridge.deliver("live-event", like({ nickname: `n${i}`, totalLikes: i }));
    const order = Array.from({ length: 50 }, (_, i) => `n${i}`);
    // All of it happened before anything waited.
    expect(win.published.map((e) => e.nickname)).toEqual(order);
    expect(win.history.eventHistory().map((e) => e.nickname)).toEqual([...order].reverse());
    expect(win.log.filter((e) => e.startsWith("likes")).map((e) => Number(e.split(" ")[2]))).toEqual(order.map((_, i) => i));
    expect(document.getElementById("event-count")!.textContent).toBe("50");
  });

  it("still publishes and dispatches when the history cannot be saved", async () => {
    const win = await subscribed();
    win.storage.refused.add("gantrove.events");
    win.bridge.deliver("live-event", like());
    await settle(10);
    expect(win.log).toContain("toast Event history could not be saved on this device.");
    expect(win.log.slice(-2)).toEqual(["alerts like", "actions like coins=undefined"]);
    expect(win.published).toHaveLength(1);
    expect(win.history.eventHistory()).toHaveLength(1);
  });

  it("passes over a hook that throws", async () => {
    const win = await subscribed({
      hooks: (log) =>
        recordingHooks(log, {
          "speech-intake": () => {
            throw new Error("speech broke");
          },
        }),
    });
    win.bridge.deliver("live-event", like());
    await settle(10);
    expect(win.log).toEqual(["broadcast", "likes  5", "countdowns like", "history", "publish like", "load-library", "store-alerts", "alerts like", "actions like coins=undefined"]);
  });

  it("runs with no hook filled", async () => {
    const win = await liveWindow();
    await win.pipeline.subscribeLive();
    await win.pipeline.ingestLiveEvent(gift());
    expect(win.published).toHaveLength(1);
    expect(win.history.eventHistory()).toHaveLength(1);
  });
});

describe("coins", () => {
  it("a saved gift's coins reach the broadcast and the overlay event", async () => {
    const win = await subscribed({ stored: { "gantrove.gift-catalog.default": savedRose(1) } });
    win.bridge.deliver("live-event", gift());
    await settle(10);
    expect(win.broadcast[0]!.giftCoins).toBe(1);
    expect(win.published[0]!.giftCoins).toBe(1);
    expect(win.log).not.toContain("toast New TikTok gift detected: Rose added to the gift catalog.");
  });

  it("a gift that is not learned takes the downloaded coins before its actions only", async () => {
    const win = await subscribed();
    win.bridge.on("get_gift_catalog", () => ({ updated_at: "now", count: 1, gifts: [{ id: 77, name: "Lion", coins: 29999, icon: "" }], verified: true }));
    await win.catalog.fetchGiftCatalog();
    win.storage.items.clear();
    win.bridge.deliver("live-event", gift({ giftId: "77", giftName: undefined }));
    await settle(10);
    expect(win.broadcast[0]!.giftCoins).toBeUndefined();
    expect(win.published[0]!.giftCoins).toBeUndefined();
    expect(win.log.at(-1)).toBe("actions gift coins=29999");
  });
});

describe("the history", () => {
  it("the 201st record pushes the oldest out", async () => {
    const stored = Array.from({ length: 200 }, (_, i) => ({ id: `s${i}`, type: "join", username: `u${i}`, timestamp: 1, test: false }));
    const win = await subscribed({ stored: { "gantrove.events.default": JSON.stringify(stored) } });
    expect(document.getElementById("event-count")!.textContent).toBe("200");
    win.bridge.deliver("live-event", like({ username: "newest" }));
    const saved = JSON.parse(win.storage.getItem("gantrove.events.default")!);
    expect(saved).toHaveLength(200);
    expect(saved[0].username).toBe("newest");
    expect(saved.at(-1).username).toBe("u198");
    expect(document.getElementById("event-count")!.textContent).toBe("200");
  });

  it("reads back only valid entries, writes back a list of more than 200, and follows a profile switch", async () => {
    const valid = (i: number) => ({ id: `${i}`, type: "like", username: "u", timestamp: i, test: false, quantity: 2, extra: [i] });
    const invalid = [
      { id: 1, type: "like", username: "u", timestamp: 1, test: false },
      { id: "1", type: "tts", username: "u", timestamp: 1, test: false },
      { id: "1", type: "like", username: "u", timestamp: 9e15, test: false },
      { id: "1", type: "like", username: "u", timestamp: 1, test: "false" },
      { id: "1", type: "like", username: "u", timestamp: 1, test: false, giftId: "x" },
      { id: "1", type: "like", username: "u", timestamp: 1, test: false, message: null },
      { id: "1", type: "like", username: "u", timestamp: 1, test: false, quantity: "2" },
    ];
    const win = await liveWindow({
      stored: {
        "gantrove.events.default": JSON.stringify([...invalid, ...Array.from({ length: 201 }, (_, i) => valid(i))]),
        "gantrove.events.other": "not json",
        "gantrove.profile-store": JSON.stringify({
          version: 1, defaultId: "default", activeId: "default",
          profiles: [{ id: "default", name: "A", icon: "A", color: "#000000" }, { id: "other", name: "B", icon: "B", color: "#000000" }],
        }),
      },
    });
    expect(win.history.eventHistory()).toEqual(Array.from({ length: 200 }, (_, i) => valid(i)));
    expect(JSON.parse(win.storage.getItem("gantrove.events.default")!)).toHaveLength(200);
    (await import("../../settings/profiles")).switchProfile("other");
    expect(win.history.eventHistory()).toEqual([]);
    expect(document.getElementById("event-count")!.textContent).toBe("0");
  });
});

describe("the status", () => {
  it.each([
    ["error", "connecting", true],
    ["disconnected", "connecting", true],
    ["reconnecting", "connecting", true],
    ["connecting", "connecting", false],
    ["connected", "reconnecting", false],
  ] as const)("%s to %s resets the connection's counts: %s", async (from, to, resets) => {
    const win = await liveWindow({ hooks: (log) => recordingHooks(log) });
    win.status.applyLiveStatus({ ...connected, state: from });
    win.log.length = 0;
    win.status.applyLiveStatus({ ...connected, state: to });
    expect(win.log.filter((e) => e.endsWith("reset"))).toEqual(resets ? ["speech-reset", "connection-reset"] : []);
  });

  it.each([
    [connected, "Connected to LIVE", "@streamer · 1,234 viewers", "TikTok LIVE: connected to @streamer", "is-connected"],
    [{ ...connected, state: "reconnecting", message: "Reconnecting (2/5) in 4s" }, "Connecting to LIVE…", "TikTok LIVE", "TikTok LIVE: connecting", "is-connecting"],
    [{ ...connected, state: "error", message: "Could not connect: user not found" }, "LIVE connection error", "Could not connect: user not found", "TikTok LIVE: Could not connect: user not found", "has-error"],
    [{ ...connected, state: "disconnected", message: "TikTok LIVE has ended" }, "Not connected", "TikTok LIVE", "TikTok LIVE: not connected", null],
  ] as const)("shows %o in the top bar", async (status, title, detail, label, className) => {
    const win = await liveWindow();
    win.navigation.renderView("Home");
    win.status.applyLiveStatus({ ...connected, state: "connecting" });
    win.status.applyLiveStatus(status);
    const button = document.querySelector(".live-status-shortcut")!;
    expect([document.getElementById("top-live-status")!.textContent, document.getElementById("top-live-detail")!.textContent]).toEqual([title, detail]);
    expect(button.getAttribute("aria-label")).toBe(label);
    expect(["is-connected", "is-connecting", "has-error"].filter((c) => button.classList.contains(c))).toEqual(className ? [className] : []);
    const summary = status.state === "connected" ? "Connected to @streamer · 1,234 viewers" : "Connect your public TikTok username to receive LIVE events.";
    expect(document.getElementById("home-live-summary")!.textContent).toBe(summary);
    // Home drawn again in place over the written summary.
    const home = await import("../home-page");
    home.renderHome({ generation: win.navigation.currentGeneration(), page: document.getElementById("page")! });
    expect(document.getElementById("home-live-summary")!.textContent).toBe(summary);
  });

  it("sends presence only when the state or the user changes", async () => {
    const win = await liveWindow({ hooks: (log) => recordingHooks(log) });
    win.status.applyLiveStatus(connected);
    win.status.applyLiveStatus({ ...connected, viewerCount: 5 });
    win.status.applyLiveStatus({ ...connected, username: "other" });
    win.status.applyLiveStatus({ ...connected, username: "other", state: "error" });
    expect(win.log.filter((e) => e.startsWith("presence"))).toEqual(["presence true", "presence true", "presence false"]);
  });

  it("subscribes to both events before it reads the status, then polls the like total every 30 s", async () => {
    vi.useFakeTimers({ toFake: ["setInterval"] });
    const win = await liveWindow({ hooks: (log) => recordingHooks(log) });
    win.bridge.on("live_connection_status", () => connected);
    await win.pipeline.subscribeLive();
    expect(win.bridge.commands().slice(-3)).toEqual(["plugin:event|listen", "plugin:event|listen", "live_connection_status"]);
    expect([win.bridge.listening("live-status"), win.bridge.listening("live-event")]).toEqual([1, 1]);
    expect(document.getElementById("top-live-status")!.textContent).toBe("Connected to LIVE");
    expect(win.log.filter((e) => e === "like-poll")).toHaveLength(1);
    vi.advanceTimersByTime(60_000);
    expect(win.log.filter((e) => e === "like-poll")).toHaveLength(3);
  });

  it("redraws the LIVE page only when the state or user changed, else updates two lines", async () => {
    const win = await liveWindow();
    win.status.applyLiveStatus(connected);
    await win.navigation.navigate("TikTok LIVE");
    const search = document.getElementById("event-search") as HTMLInputElement;
    search.value = "rose";
    win.status.applyLiveStatus({ ...connected, viewerCount: 98765, message: "still here" });
    expect(document.getElementById("event-search")).toBe(search);
    expect(document.getElementById("live-viewer-count")!.textContent).toBe("98,765");
    expect(document.getElementById("live-status-message")!.textContent).toBe("still here");
    // The page drawn again in place over the two written lines.
    const livePage = await import("../live-page");
    livePage.renderLivePage({ generation: win.navigation.currentGeneration(), page: document.getElementById("page")! });
    expect(document.getElementById("event-search")).toBe(search);
    expect(document.getElementById("live-viewer-count")!.textContent).toBe("98,765");
    expect(document.getElementById("live-status-message")!.textContent).toBe("still here");
    win.status.applyLiveStatus({ ...connected, state: "disconnected" });
    expect(document.getElementById("event-search")).not.toBe(search);
    expect(document.getElementById("live-connect-form")).not.toBeNull();
    await nextFrame();
  });
});
