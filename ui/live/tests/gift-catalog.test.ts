// The gift catalogue: the checks of a download, refreshes with verified and cached answers, what
// is kept and dropped, the shared request, learning, and the health panel.
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { FakeBridge } from "../../host/tests/fake-bridge";
import { settle } from "../../shell/tests/dom";
import { checkGiftCatalog, parseSavedGifts, type GiftCatalog } from "../gifts";
import type { GiftTriggerSource } from "../hooks";
import { liveWindow, nextFrame, warmUp, type LiveWindow } from "./live-window";

beforeAll(warmUp);

const tikTok = (id: number, name = `Gift ${id}`, coins = id) => ({ id, name, coins, icon: "" });
const catalog = (gifts: ReturnType<typeof tikTok>[], verified: boolean): GiftCatalog => ({
  updated_at: "2024-01-01T00:00:00Z", count: gifts.length, gifts, verified,
});
const saved = (id: string, extra: Record<string, unknown> = {}) => ({ id, name: `Old ${id}`, coins: 1, icon: "", lastSeen: 0, ...extra });
const CATALOG = "gantrove.gift-catalog.default";
const VERIFIED = "gantrove.gift-catalog-verified-ids.default";

afterEach(() => FakeBridge.uninstall());

describe("checking a downloaded catalogue", () => {
  it.each([
    ["not an object", null, "Gift catalog response is invalid."],
    ["a count of 3 with two gifts", { count: 3, gifts: [tikTok(1), tikTok(2)] }, "Gift catalog response is invalid."],
    ["a count as text", { count: "1", gifts: [tikTok(1)] }, "Gift catalog response is invalid."],
    ["a gift with id 0", { count: 1, gifts: [tikTok(0)] }, "Gift catalog contains invalid gift data."],
    ["a gift with coins -1", { count: 1, gifts: [tikTok(1, "A", -1)] }, "Gift catalog contains invalid gift data."],
    ["a gift with a blank name", { count: 1, gifts: [tikTok(1, "  ")] }, "Gift catalog contains invalid gift data."],
    ["an http icon", { count: 1, gifts: [{ ...tikTok(1), icon: "http://x/a.png" }] }, "Gift catalog contains invalid gift data."],
    ["an id as text", { count: 1, gifts: [{ ...tikTok(1), id: "1" }] }, "Gift catalog contains invalid gift data."],
    ["an id twice", { count: 2, gifts: [tikTok(1), tikTok(1, "B")] }, "Gift catalog contains duplicate gift IDs."],
    ["a valid answer", { count: 2, gifts: [tikTok(1), { ...tikTok(2), icon: "https://x/a.png" }] }, null],
  ])("%s", (_, answer, sentence) => {
    expect(checkGiftCatalog(answer)).toBe(sentence);
  });
});

describe("reading the saved catalogue", () => {
  it("keeps valid entries in order with defaults, up to 5,000", () => {
    const entries = [
      saved("1", { coins: undefined, icon: undefined, extra: true }),
      saved("x"),
      saved("2", { name: " " }),
      saved("3", { name: "n".repeat(121) }),
      saved("4", { coins: -1 }),
      saved("5", { icon: "http://x" }),
      saved("6", { lastSeen: "1" }),
      saved("7", { confirmedRemoved: "yes" }),
      saved("8", { confirmedRemoved: true }),
      ...Array.from({ length: 5000 }, (_, i) => saved(String(100 + i))),
    ];
    const read = parseSavedGifts(JSON.stringify(entries));
    expect(read).toHaveLength(5000);
    expect(read.slice(0, 3)).toEqual([
      { id: "1", name: "Old 1", coins: 0, icon: "", lastSeen: 0, confirmedRemoved: false, extra: true },
      { ...saved("8"), confirmedRemoved: true },
      { ...saved("100"), confirmedRemoved: false },
    ]);
    expect(parseSavedGifts("{")).toEqual([]);
  });
});

async function catalogWindow(stored: Record<string, string>, answers: GiftCatalog[], sources: Partial<Record<"sound-gifts" | "action-gifts", GiftTriggerSource>> = {}) {
  const win = await liveWindow({ stored, hooks: () => sources });
  let call = 0;
  win.bridge.on("get_gift_catalog", () => answers[Math.min(call++, answers.length - 1)]);
  return win;
}

const ids = (win: LiveWindow) => win.catalog.savedGifts().map((g) => `${g.id}${g.confirmedRemoved ? "!" : ""}`);

describe("refreshing", () => {
  const actionUsing = (giftId: string): GiftTriggerSource => ({
    configuredGiftIds: () => [giftId],
    uses: () => [{ giftId, name: "Confetti", target: "action:a1" }],
  });

  it("a verified answer replaces the gifts and keeps what was seen, configured or confirmed removed", async () => {
    const stored = {
      [CATALOG]: JSON.stringify([saved("1", { lastSeen: 5 }), saved("2", { lastSeen: 7 }), saved("3"), saved("4"), saved("5"), saved("6", { confirmedRemoved: true })]),
      [VERIFIED]: JSON.stringify(["1", "3", "x"]),
    };
    const win = await catalogWindow(stored, [catalog([tikTok(1, "Rose", 1), tikTok(9)], true)], { "action-gifts": actionUsing("4") });
    await win.catalog.refreshGiftCatalog();
    // 2 was seen LIVE; 3 was verified before, so its removal is confirmed; 4 is configured; 5 was
    // never verified, seen or configured; 6 stays removed.
    expect(ids(win)).toEqual(["1", "9", "2", "3!", "4", "6!"]);
    expect(win.catalog.savedGift("1")).toEqual({ id: "1", name: "Rose", coins: 1, icon: "", lastSeen: 5, confirmedRemoved: false });
    expect(JSON.parse(win.storage.getItem(VERIFIED)!)).toEqual(["1", "9"]);
    expect(JSON.parse(win.storage.getItem(CATALOG)!)).toEqual(win.catalog.savedGifts());
    expect(win.catalog.refreshState()).toEqual({ refreshing: false, verified: true, status: "" });
  });

  it("a cached answer replaces the gifts but marks nothing removed and keeps the verified ids", async () => {
    const stored = { [CATALOG]: JSON.stringify([saved("1"), saved("4", { lastSeen: 3 })]), [VERIFIED]: JSON.stringify(["4"]) };
    const win = await catalogWindow(stored, [catalog([tikTok(1)], false)]);
    await win.catalog.refreshGiftCatalog(true);
    expect(ids(win)).toEqual(["1", "4"]);
    expect(win.storage.getItem(VERIFIED)).toBe(JSON.stringify(["4"]));
    expect(win.catalog.refreshState().status).toBe("Showing the saved catalog; gift availability could not be checked online.");
    expect(win.log.at(-1)).toBe("toast Showing the saved catalog; current gift availability could not be verified.");
  });

  it.each([
    ["a refused command", () => { throw "Could not download the gift catalog: timeout"; }, "Could not download the gift catalog: timeout"],
    ["an invalid answer", () => ({ count: 2, gifts: [] }), "Gift catalog response is invalid."],
    ["an empty refusal", () => { throw ""; }, "Could not refresh the gift catalog."],
  ])("%s keeps the saved catalogue and becomes the status and, when forced, a toast", async (_, answer, sentence) => {
    const win = await liveWindow({ stored: { [CATALOG]: JSON.stringify([saved("1")]) } });
    win.bridge.on("get_gift_catalog", answer);
    await win.catalog.refreshGiftCatalog(false);
    expect(win.catalog.refreshState()).toEqual({ refreshing: false, verified: false, status: sentence });
    expect(win.log.filter((e) => e.startsWith("toast"))).toEqual([]);
    await win.catalog.refreshGiftCatalog(true);
    expect(win.log.filter((e) => e.startsWith("toast"))).toEqual([`toast ${sentence}`]);
    expect(ids(win)).toEqual(["1"]);
  });

  it("a forced refresh names the count and shows its button busy while it runs", async () => {
    const win = await catalogWindow({}, [catalog([tikTok(1), tikTok(2)], true)]);
    win.navigation.renderView("Home");
    const button = () => document.getElementById("refresh-gift-catalog") as HTMLButtonElement;
    button().click();
    expect([button().disabled, button().textContent]).toEqual([true, "Refreshing…"]);
    await settle(10);
    expect([button().disabled, button().textContent]).toEqual([false, "Refresh catalog"]);
    expect(win.log.at(-1)).toBe("toast Gift catalog refreshed · 2 gifts checked.");
  });

  it("tells the user when the results cannot be stored", async () => {
    const win = await catalogWindow({}, [catalog([tikTok(1)], true)]);
    win.storage.refused.add("gantrove.gift-catalog");
    await win.catalog.refreshGiftCatalog();
    expect(win.log.filter((e) => e.startsWith("toast"))).toEqual([
      "toast Catalog checked, but its verification could not be saved on this device.",
      "toast Catalog loaded, but could not save the local gift cache.",
    ]);
    expect(ids(win)).toEqual(["1"]);
  });

  it("outside the host only a forced refresh says where it works", async () => {
    const win = await liveWindow({ host: false });
    await win.catalog.refreshGiftCatalog(false);
    expect(win.log).toEqual([]);
    await win.catalog.refreshGiftCatalog(true);
    expect(win.log).toEqual(["toast Gift catalog refresh is available in the Gantrove desktop app."]);
  });

  it("two non-forced refreshes make one call; a forced one makes a new call", async () => {
    const win = await catalogWindow({}, [catalog([tikTok(1)], false)]);
    await Promise.all([win.catalog.refreshGiftCatalog(), win.catalog.refreshGiftCatalog()]);
    expect(win.bridge.commands().filter((c) => c === "get_gift_catalog")).toHaveLength(1);
    const shared = win.catalog.fetchGiftCatalog();
    await Promise.all([shared, win.catalog.fetchGiftCatalog(true), win.catalog.fetchGiftCatalog()]);
    expect(win.bridge.calls.filter((c) => c.cmd === "get_gift_catalog").map((c) => c.args)).toEqual([
      { forceRefresh: false }, { forceRefresh: false }, { forceRefresh: true },
    ]);
  });
});

describe("learning", () => {
  const giftRecord = (extra: Record<string, unknown> = {}) => ({
    id: "r", type: "gift" as const, username: "v", timestamp: 42, test: false, giftId: "77", giftName: "Lion", ...extra,
  });

  it.each([
    ["a test record", { test: true }],
    ["a record without a name", { giftName: "" }],
    ["a record without an id", { giftId: undefined }],
    ["a like", { type: "like" }],
  ])("ignores %s", async (_, extra) => {
    const win = await liveWindow();
    expect(win.catalog.learnGift(giftRecord(extra) as never)).toBe(false);
    expect(win.catalog.savedGifts()).toEqual([]);
  });

  it("puts a new gift first with the record's coins, and a known one takes the record's name and time", async () => {
    const win = await liveWindow({ stored: { [CATALOG]: JSON.stringify([saved("5", { confirmedRemoved: true })]) } });
    expect(win.catalog.learnGift(giftRecord({ giftCoins: 500 }))).toBe(true);
    expect(win.catalog.learnGift(giftRecord({ giftId: "5", giftName: "Renamed", timestamp: 99 }))).toBe(false);
    expect(win.catalog.savedGifts()).toEqual([
      { id: "77", name: "Lion", coins: 500, icon: "", lastSeen: 42, confirmedRemoved: false },
      { ...saved("5"), name: "Renamed", lastSeen: 99, confirmedRemoved: false },
    ]);
    // The second change waits for the write interval; leaving the page stores it.
    expect(JSON.parse(win.storage.getItem(CATALOG)!)).toHaveLength(2);
    expect(JSON.parse(win.storage.getItem(CATALOG)!)[1].lastSeen).toBe(0);
    window.dispatchEvent(new Event("pagehide"));
    expect(JSON.parse(win.storage.getItem(CATALOG)!)).toEqual(win.catalog.savedGifts());
  });

  it("keeps at most 5,000 gifts, and a failed write keeps the gift in memory", async () => {
    const full = Array.from({ length: 5000 }, (_, i) => saved(String(i + 1)));
    const win = await liveWindow({ stored: { [CATALOG]: JSON.stringify(full) } });
    win.storage.refused.add("gantrove.gift-catalog");
    expect(win.catalog.learnGift(giftRecord({ giftId: "9999" }))).toBe(true);
    expect(win.catalog.savedGifts()).toHaveLength(5000);
    expect(win.catalog.savedGift("9999")?.name).toBe("Lion");
    expect(win.catalog.savedGift("5000")).toBeUndefined();
  });

  it("offers a learned gift to an open gift list, as text, once", async () => {
    const win = await liveWindow();
    document.getElementById("page")!.innerHTML =
      '<div class="overlay-gift-picker"><small>No gifts yet</small><div class="overlay-gift-list"></div></div>';
    const record = giftRecord({ giftName: "<b>Lion</b>" });
    win.catalog.offerGiftsToOpenLists(record);
    win.catalog.offerGiftsToOpenLists(record);
    const choices = document.querySelectorAll(".overlay-gift-list .overlay-gift-choice");
    expect(choices).toHaveLength(1);
    expect(choices[0]!.textContent).toBe("<b>Lion</b>");
    expect(choices[0]!.querySelector("input")!.getAttribute("data-overlay-gift")).toBe("77");
    expect((choices[0]!.querySelector("input") as HTMLInputElement).checked).toBe(false);
    expect(document.querySelector(".overlay-gift-picker small")).toBeNull();
  });
});

describe("the health panel", () => {
  const stored = {
    [CATALOG]: JSON.stringify([saved("1", { coins: 25 }), saved("2", { lastSeen: 1_700_000_000_000 })]),
    [VERIFIED]: JSON.stringify(["1", "3"]),
  };
  const sources = {
    "sound-gifts": { configuredGiftIds: () => ["1"], uses: () => [{ giftId: "1", name: "Airhorn", target: "sound:s1" }] },
    "action-gifts": {
      configuredGiftIds: () => ["3"],
      uses: () => [
        { giftId: "3", name: "Confetti", target: "action:a1" },
        { giftId: "1", name: "Spin", target: "action:a2" },
      ],
    },
  };

  it("lists configured gifts a verified refresh dropped, with their uses, until one is seen LIVE", async () => {
    const win = await catalogWindow(stored, [catalog([tikTok(2)], true)], sources);
    win.navigation.renderView("Home");
    await win.catalog.refreshGiftCatalog();
    await nextFrame();
    const body = () => document.getElementById("home-gift-usage")!;
    const rows = () => [...body().querySelectorAll(".gift-usage-row.gift-missing-row")];
    expect(body().querySelector(".gift-usage-status")!.textContent).toBe("1 configured gift absent after refresh · 1 observed during LIVE");
    // Gift 3 was never saved, so it is not flagged; gift 1 keeps its name and coins.
    expect(rows()).toHaveLength(1);
    expect(rows()[0]!.textContent!.replace(/\s+/g, " ")).toContain("Gift ID 1 · 25 coins · not listed after a verified refresh");
    expect([...rows()[0]!.querySelectorAll("[data-gift-usage-edit]")].map((b) => b.getAttribute("data-gift-usage-edit"))).toEqual(["sound:s1", "action:a2"]);
    expect(body().querySelector("summary")!.textContent).toBe("Observed during LIVE (1)");

    const selected: string[] = [];
    win.hooks.registerLiveHook("action-gifts", { ...sources["action-gifts"], select: (id) => void selected.push(id) });
    rows()[0]!.querySelector<HTMLElement>('[data-gift-usage-edit="action:a2"]')!.click();
    await settle();
    expect([selected, document.getElementById("crumb")!.textContent]).toEqual([["a2"], "Actions"]);

    win.navigation.renderView("Home");
    win.catalog.learnGift({ id: "r", type: "gift", username: "v", timestamp: 5, test: false, giftId: "1", giftName: "Old 1" });
    await nextFrame();
    expect(rows()).toHaveLength(0);
    expect(body().textContent).toContain("No configured gift triggers are absent after a verified refresh.");
  });

  it("without a verified refresh it flags nothing and says so", async () => {
    const win = await catalogWindow(stored, [catalog([tikTok(2)], false)], sources);
    win.navigation.renderView("Home");
    await win.catalog.refreshGiftCatalog();
    await nextFrame();
    const body = document.getElementById("home-gift-usage")!;
    expect(body.querySelector(".gift-usage-status")!.textContent).toBe(
      "Catalog not freshly verified · gift observations are kept separately · Showing the saved catalog; gift availability could not be checked online.",
    );
    expect(body.textContent).toContain("Refresh the catalog to check configured gift triggers.");
  });
});

describe("the gift selector button", () => {
  it.each([
    ["a saved gift", "1", "<i>Rose</i> 1,234 coins · ID 1 ⌕", "https://x/rose.png"],
    ["an id the catalogue lacks", "9", "Select a gift ID 9 · catalog unavailable ⌕", null],
    ["no id", "", "Select a gift Search the gift catalog ⌕", null],
  ])("for %s", async (_, id, shown, icon) => {
    await liveWindow({ stored: { [CATALOG]: JSON.stringify([saved("1", { name: "<i>Rose</i>", coins: 1234, icon: "https://x/rose.png" })]) } });
    const { giftSelectorButton } = await import("../gift-views");
    const { render } = await import("lit-html");
    const page = document.getElementById("page")!;
    render(giftSelectorButton(id), page);
    const button = page.querySelector(".gift-selector > button.gift-picker-open[data-open-gift-picker]")!;
    expect(button.textContent!.replace(/\s+/g, " ").trim().replace("🎁 ", "")).toBe(shown);
    expect(button.querySelector("img")?.getAttribute("src") ?? null).toBe(icon);
    expect(page.querySelector("i")).toBeNull();
  });
});
