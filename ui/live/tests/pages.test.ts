// The TikTok LIVE page and the Home page: connecting, the feed with its search and filter, local
// test entries, clearing, and the saved handle.
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { FakeBridge } from "../../host/tests/fake-bridge";
import { answerDialog, openDialog, settle, text } from "../../shell/tests/dom";
import { connected, liveWindow, nextFrame, recordingHooks, warmUp } from "./live-window";

beforeAll(warmUp);

afterEach(() => FakeBridge.uninstall());

const entry = (type: string, extra: Record<string, unknown> = {}) => ({
  id: "1", type, username: "viewer", timestamp: 1_700_000_000_000, test: false, ...extra,
});

async function livePage(stored: Record<string, string> = {}, status = connected) {
  const win = await liveWindow({ stored, hooks: (log) => recordingHooks(log) });
  await win.pipeline.subscribeLive();
  win.status.applyLiveStatus(status);
  await win.navigation.navigate("TikTok LIVE");
  win.log.length = 0;
  return win;
}

// The element's texts, one per text node, joined by spaces; times are left out.
function words(element: Element | null): string {
  const parts: string[] = [];
  const walker = document.createTreeWalker(element!, NodeFilter.SHOW_TEXT);
  for (let node = walker.nextNode(); node; node = walker.nextNode())
    if (!node.parentElement?.closest("time") && node.textContent!.trim()) parts.push(node.textContent!.trim());
  return parts.join(" ");
}
const rows = () => [...document.querySelectorAll("#event-list .event-row")].map(words);
const value = (id: string) => (document.getElementById(id) as HTMLInputElement).value;

describe("connecting", () => {
  it("offers the form with the saved handle, and sends the cleaned name", async () => {
    const win = await livePage({ "gantrove.username.default": "saved" }, { ...connected, state: "disconnected", message: "Not connected" });
    expect(value("live-username")).toBe("saved");
    const field = document.getElementById("live-username") as HTMLInputElement;
    expect([field.placeholder, field.maxLength, field.required]).toEqual(["yourusername", 24, true]);
    win.bridge.on("live_connect", ({ username }) => ({ ...connected, state: "connecting", username, message: "Connecting to TikTok LIVE…" }));
    field.value = "  @@Someone ";
    (document.getElementById("live-connect-form") as HTMLFormElement).requestSubmit();
    await settle();
    expect(win.bridge.calls.find((c) => c.cmd === "live_connect")!.args).toEqual({ username: "@Someone" });
    expect(text("live-status-message")).toBe("Connecting to TikTok LIVE…");
    expect(document.querySelector<HTMLButtonElement>("#live-connect-form button")!.disabled).toBe(true);
    expect(win.storage.getItem("gantrove.username.default")).toBe("saved");
  });

  it("shows a refusal as a toast and keeps the status", async () => {
    const win = await livePage({}, { ...connected, state: "error", message: "Could not connect: x" });
    win.bridge.on("live_connect", () => {
      throw "Disconnect the current LIVE session before connecting another account.";
    });
    (document.getElementById("live-username") as HTMLInputElement).value = "someone";
    (document.getElementById("live-connect-form") as HTMLFormElement).requestSubmit();
    await settle();
    expect(win.log).toEqual(["toast Disconnect the current LIVE session before connecting another account."]);
    expect(win.status.liveStatus().state).toBe("error");
  });

  it("outside the host says where connecting works", async () => {
    const win = await liveWindow({ host: false });
    await win.navigation.navigate("TikTok LIVE");
    (document.getElementById("live-username") as HTMLInputElement).value = "someone";
    (document.getElementById("live-connect-form") as HTMLFormElement).requestSubmit();
    expect(win.log).toEqual(["toast Connect to LIVE from the Gantrove desktop app."]);
  });

  it("shows the account and viewers while connected, and disconnects", async () => {
    const win = await livePage();
    expect(words(document.querySelector(".live-indicator"))).toBe("LIVE Connected to TikTok LIVE");
    expect(words(document.querySelector(".live-account"))).toBe("Connected account @streamer Current viewers 1,234");
    win.bridge.on("live_disconnect", () => ({ state: "disconnected", username: "", message: "Not connected", roomId: "", viewerCount: 0 }));
    document.getElementById("live-disconnect")!.click();
    await settle();
    expect(document.querySelector(".live-indicator strong")!.textContent).toBe("DISCONNECTED");
    expect(document.getElementById("live-connect-form")).not.toBeNull();
    expect(document.querySelector(".page-footer")!.textContent).toContain("TEST MODE");
  });
});

describe("the event feed", () => {
  const history = [
    entry("gift", { giftName: "Rose", quantity: 3, username: "<b>gifter</b>" }),
    entry("gift"),
    entry("comment", { message: "Hello there" }),
    entry("like", { quantity: 7 }),
    entry("like"),
    entry("join", { test: true }),
    entry("follow"),
    entry("share"),
    entry("subscribe"),
  ];

  it("shows a line per type, the statistics, and every outside text as text", async () => {
    await livePage({ "gantrove.events.default": JSON.stringify(history) });
    expect(rows()).toEqual([
      "gift <b>gifter</b> sent Rose × 3 LIVE",
      "gift viewer sent Gift × 1 LIVE",
      "comment viewer commented: “Hello there” LIVE",
      "like viewer sent 7 likes LIVE",
      "like viewer sent 1 likes LIVE",
      "join viewer joined the LIVE TEST",
      "follow viewer followed the creator LIVE",
      "share viewer shared the LIVE LIVE",
      "subscribe viewer subscribed LIVE",
    ]);
    const time = new Intl.DateTimeFormat(undefined, { dateStyle: "short", timeStyle: "short" }).format(1_700_000_000_000);
    expect(document.querySelector("#event-list time")!.textContent).toBe(time);
    expect(document.querySelector("#event-list b")).toBeNull();
    expect(document.querySelector(".event-tag")!.classList.contains("event-gift")).toBe(true);
    expect(["event-total", "event-follows", "event-gifts", "event-likes"].map(text)).toEqual(["9", "1", "2", "8"]);
  });

  it("filters by type and search, saves the filter, and says why the list is empty", async () => {
    const win = await livePage({ "gantrove.events.default": JSON.stringify(history), "gantrove.event-filter.default": "bogus" });
    const filter = document.getElementById("event-filter") as HTMLSelectElement;
    expect(filter.value).toBe("all");
    expect([...filter.options].map((o) => o.textContent)).toEqual(["All events", "Join", "Follow", "Share", "Like", "Comment", "Subscribe", "Gift"]);
    filter.value = "gift";
    filter.dispatchEvent(new Event("change"));
    expect(rows()).toHaveLength(2);
    expect(win.storage.getItem("gantrove.event-filter.default")).toBe("gift");
    const search = document.getElementById("event-search") as HTMLInputElement;
    search.value = "  ROSE ";
    search.dispatchEvent(new Event("input"));
    expect(rows()).toHaveLength(1);
    search.value = "nothing like it";
    search.dispatchEvent(new Event("input"));
    expect(words(document.querySelector("#event-list .event-empty"))).toBe("No matching events Try another search or filter.");
  });

  it("keeps the search box's text and focus while events arrive", async () => {
    const win = await livePage();
    expect(words(document.querySelector("#event-list .event-empty"))).toBe("No events yet Add a test event to preview the feed.");
    const search = document.getElementById("event-search") as HTMLInputElement;
    search.focus();
    search.value = "fan";
    for (const username of ["fan1", "other", "fan2"]) win.bridge.deliver("live-event", { ...entry("follow"), id: 3, username });
    await nextFrame();
    expect(document.getElementById("event-search")).toBe(search);
    expect(document.activeElement).toBe(search);
    expect(rows().map((r) => r.split(" ")[1])).toEqual(["fan2", "fan1"]);
    expect(text("event-total")).toBe("3");
  });

  it("adds a local test entry that reaches no hand-off", async () => {
    const lender = entry("comment", { username: "Streamer", nickname: " Star ", avatarUrl: "https://x/a.png" });
    const win = await livePage({
      "gantrove.events.default": JSON.stringify([entry("join", { username: "streamer", test: true, nickname: "Test" }), lender]),
      "gantrove.gift-catalog.default": JSON.stringify([{ id: "5655", name: "Rose", coins: 1, icon: "", lastSeen: 0 }]),
    });
    const types = new Set<string>();
    vi.spyOn(Math, "random").mockImplementation(() => [0.999, 0.5, 0.2][types.size % 3]!);
    for (let i = 0; i < 3; i++) {
      document.getElementById("add-test-event")!.click();
      const added = win.history.eventHistory()[0]!;
      types.add(added.type);
      expect(added).toMatchObject({ username: "streamer", nickname: "Star", avatarUrl: "https://x/a.png", test: true });
      expect(added.id).toMatch(/^\d+-[0-9a-z]+$/);
      if (added.type === "gift") expect(added).toMatchObject({ giftId: "5655", giftName: "Rose" });
    }
    expect(types).toEqual(new Set(["gift", "like", "follow"]));
    expect(win.log.filter((e) => !e.startsWith("history"))).toEqual(
      Array(3).fill("toast Local test event added; actions, sounds, and overlays were not triggered."),
    );
    expect(win.published).toEqual([]);
    expect(win.broadcast).toEqual([]);
    expect(text("event-count")).toBe("5");
  });

  it("asks before clearing, and does nothing when there is nothing to clear", async () => {
    const win = await livePage({ "gantrove.events.default": JSON.stringify(history) });
    document.getElementById("clear-events")!.click();
    expect(openDialog()!.textContent).toContain("Clear event history?");
    expect(openDialog()!.textContent).toContain("Clear the saved event history?");
    answerDialog("cancel");
    await settle();
    expect(win.history.eventHistory()).toHaveLength(9);
    document.getElementById("clear-events")!.click();
    answerDialog("confirm");
    await settle();
    expect(win.history.eventHistory()).toEqual([]);
    expect(win.storage.getItem("gantrove.events.default")).toBe("[]");
    expect(text("event-count")).toBe("0");
    expect(win.log.at(-1)).toBe("toast Event history cleared.");
    document.getElementById("clear-events")!.click();
    expect(openDialog()).toBeNull();
  });

  it("without a connection a test entry is refused", async () => {
    const win = await livePage({}, { ...connected, state: "disconnected" });
    const add = document.getElementById("add-test-event") as HTMLButtonElement;
    expect(add.disabled).toBe(true);
    expect(document.querySelector(".event-feed__add")!.textContent).toContain("Connect TikTok LIVE first.");
    add.disabled = false;
    add.click();
    expect(win.log).toEqual(["toast Connect the TikTok LIVE account before creating an account-based test event."]);
  });
});

describe("Home", () => {
  it("saves the handle, runs the like-total look-up and shows the three newest events", async () => {
    const win = await liveWindow({
      stored: { "gantrove.events.default": JSON.stringify([entry("gift", { username: "a" }), entry("join", { username: "b", test: true }), entry("like", { username: "c" }), entry("like", { username: "d" })]) },
    });
    const { usernameSaved } = await import("../../shell/registry");
    usernameSaved.add("likes", () => void win.log.push("like-poll"));
    win.navigation.renderView("Home");
    expect([...document.querySelectorAll(".home-activity-row")].map(words)).toEqual([
      "a gift LIVE", "b join TEST", "c like LIVE",
    ]);
    const field = document.getElementById("username") as HTMLInputElement;
    field.value = " @me.live ";
    (document.getElementById("profile-form") as HTMLFormElement).requestSubmit();
    expect(win.storage.getItem("gantrove.username.default")).toBe("me.live");
    expect(text("form-note")).toBe("Profile saved as @me.live.");
    field.value = "";
    (document.getElementById("profile-form") as HTMLFormElement).requestSubmit();
    expect(text("form-note")).toBe("Enter a TikTok username to save your profile.");
    expect(win.log.filter((e) => e === "like-poll")).toHaveLength(2);
    document.getElementById("connect")!.click();
    await settle();
    expect(text("crumb")).toBe("TikTok LIVE");
  });

  it("says when there are no events, and the banner follows the connection", async () => {
    const win = await liveWindow();
    win.navigation.renderView("Home");
    expect(words(document.getElementById("home-activity-body"))).toBe("No events yet Open TikTok LIVE to preview test mode.");
    expect(document.querySelector(".home-banner .eyebrow")!.textContent).toBe("READY WHEN YOU ARE");
    win.status.applyLiveStatus(connected);
    win.navigation.renderView("Home");
    expect(document.querySelector(".home-banner .eyebrow")!.textContent).toBe("LIVE CONNECTION READY");
  });
});
