// The game views over a fake host: a game window's events, settings read per event and "Keep on
// top"; the Games page's editor, its events and the opening of game windows.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBridge } from "../../host/tests/fake-bridge";
import { useStorage } from "../../settings/storage";
import { QuotaStorage } from "../../settings/tests/quota-storage";
import { renderView } from "../../shell/navigation";
import { freshWindow, settle } from "../../shell/tests/dom";
import { runGameWindow } from "../game-window";
import { openGameWindow, kOpenFailure } from "../open";
import { gamesPageState } from "../page";
import { kGamePlayersKey, kGameSettingsKey, type GameKind } from "../settings";
import "../register";

let storage: QuotaStorage;
const page = () => document.getElementById("page")!;
const find = (css: string) => page().querySelector<HTMLElement>(css);
const result = () => find(".game-result")!.textContent;
const button = (label: string) =>
  [...page().querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent!.trim() === label)!;
const labelled = (label: string) => page().querySelector<HTMLInputElement>(`[aria-label="${label}"]`)!;
const storedSettings = () => JSON.parse(storage.getItem(kGameSettingsKey) ?? "{}");
const storedPlayers = () => Object.keys(JSON.parse(storage.getItem(kGamePlayersKey) ?? "{}"));
const follow = (username: string, more: Record<string, unknown> = {}) => ({ type: "follow", username, nickname: "", test: false, ...more });

function type(input: HTMLInputElement, value: string, event = "change"): void {
  input.value = value;
  input.dispatchEvent(new Event(event, { bubbles: true }));
}

beforeEach(() => {
  vi.useFakeTimers({ now: 0 });
  vi.spyOn(Math, "random").mockReturnValue(0);
  storage = new QuotaStorage();
  useStorage(storage);
  freshWindow();
});
afterEach(() => {
  vi.useRealTimers();
  useStorage(undefined);
  FakeBridge.uninstall();
});

async function gameWindow(kind: GameKind) {
  const bridge = new FakeBridge(`gantrove-game-${kind}`).install();
  await runGameWindow(page(), kind);
  return bridge;
}

describe("a game window", () => {
  it.each([
    ["names", "1 eligible players", "The name spinner is choosing…"],
    ["wheel", undefined, "ann triggered the game · Spinning…"],
  ] as const)("a follow with the default triggers: the %s window adds the follower and spins its own game", async (kind, count, line) => {
    const bridge = await gameWindow(kind);
    expect(bridge.listening("game-live-event")).toBe(1);
    bridge.deliver("game-live-event", follow("ann"));
    expect(storedPlayers()).toEqual(["ann"]);
    expect(find(".game-player-count")?.textContent).toBe(count);
    expect(result()).toBe(line);
    expect(find(".game-strip")?.children.length ?? 0).toBe(kind === "wheel" ? 26 : 0);
  });

  it("a test event changes nothing", async () => {
    const bridge = await gameWindow("wheel");
    bridge.deliver("game-live-event", follow("ann", { test: true }));
    expect(storage.getItem(kGamePlayersKey)).toBeNull();
    expect(result()).toBe("Connect TikTok LIVE to start a round.");
    expect(find(".game-trigger-name")!.textContent).toBe("Waiting for a LIVE event");
  });

  it("spins with settings read per event; the title and the trigger line keep what it opened with", async () => {
    storage.setItem(kGameSettingsKey, JSON.stringify({ wheel: { title: "<b>Wheel</b>", options: [{ id: "1", text: "Dance", color: "#27c9df", weight: 1 }] } }));
    const bridge = await gameWindow("wheel");
    expect(find("h1")!.textContent).toBe("<b>Wheel</b>");
    storage.setItem(kGameSettingsKey, JSON.stringify({ wheel: { triggers: { follow: false, giftAny: true }, options: [{ id: "2", text: "Sing", color: "#27c9df", weight: 1 }] } }));
    bridge.deliver("game-live-event", follow("ann", { nickname: "Ann" }));
    expect(result()).toBe("Connect TikTok LIVE to start a round.");
    expect(find(".game-trigger-name")!.textContent).toBe("Ann");
    bridge.deliver("game-live-event", { type: "gift", username: "bob", giftId: "1", test: false });
    vi.advanceTimersByTime(5_600);
    expect(result()).toBe("bob · Winner: Sing");
    button("Spin").click();
    vi.advanceTimersByTime(5_600);
    expect(result()).toBe("Winner: Dance");
  });

  it("Keep on top reads the state, sets the opposite and shows it; a failure shows unavailable", async () => {
    const bridge = await gameWindow("names");
    let onTop = false;
    bridge.on("plugin:window|is_always_on_top", () => onTop).on("plugin:window|set_always_on_top", ({ value }) => void (onTop = value));
    const toggle = find(".game-on-top")!;
    expect([toggle.textContent, toggle.getAttribute("aria-pressed")]).toEqual(["Keep on top: off", "false"]);
    toggle.click();
    await settle();
    expect([toggle.textContent, toggle.getAttribute("aria-pressed"), onTop]).toEqual(["Keep on top: on", "true", true]);
    bridge.on("plugin:window|set_always_on_top", () => {
      throw "no window manager";
    });
    toggle.click();
    await settle();
    expect(toggle.textContent).toBe("Always on top unavailable");
  });
});

describe("the Games page", () => {
  let bridge: FakeBridge;
  beforeEach(() => {
    bridge = new FakeBridge().install();
  });

  // First: the listener is registered the first time the page is shown in a run.
  it("takes events only while shown, and only those with a user name", async () => {
    renderView("Games");
    await settle();
    expect(bridge.listening("game-live-event")).toBe(1);
    bridge.deliver("game-live-event", { type: "follow", username: 5, test: false });
    expect(result()).toBe("Select a game to preview.");
    bridge.deliver("game-live-event", follow("ann"));
    expect(result()).toBe("ann triggered the game · Spinning…");
    expect(gamesPageState().players.has("ann")).toBe(true);
    renderView("Home");
    bridge.deliver("game-live-event", follow("bob"));
    renderView("Games");
    expect(bridge.listening("game-live-event")).toBe(1);
    expect([...gamesPageState().players.keys()]).toEqual(["ann"]);
  });

  it("edits save cleaned values; add and remove redraw the page", async () => {
    renderView("Games");
    type(page().querySelector<HTMLInputElement>(".games-editor input[type=text]")!, "   ");
    type(labelled("Specific gift ID"), "56a5b5", "input");
    type(labelled("Gift value minimum"), "-20");
    expect(labelled("Specific gift ID").value).toBe("5655");
    expect(storedSettings().wheel).toMatchObject({ title: "Follow event wheel", triggers: { giftId: "5655", minGiftCoins: 0 } });
    type(page().querySelectorAll<HTMLInputElement>('[aria-label="Option weight"]')[0]!, "4000");
    type(page().querySelectorAll<HTMLInputElement>('[aria-label="Option text"]')[1]!, "  ");
    expect(storedSettings().wheel.options.slice(0, 2).map((o: { text: string; weight: number }) => [o.text, o.weight])).toEqual([
      ["Choose a sound", 1000],
      ["Option", 1],
    ]);
    expect(page().querySelectorAll('[aria-label="Remove Option"]')).toHaveLength(1);
    button("＋ Add option").click();
    expect(storedSettings().wheel.options.at(-1)).toMatchObject({ text: "New option", weight: 1, color: "#f3b64b" });
    for (let i = 0; i < 5; i++) page().querySelector<HTMLButtonElement>("[data-remove]")!.click();
    expect(page().querySelectorAll("[data-remove]")).toHaveLength(1);
    expect(storedSettings().wheel.options.map((o: { text: string }) => o.text)).toEqual(["New option"]);
  });

  it("the name spinner: rules, players newest first, clearing, and the result line after each redraw", async () => {
    storage.setItem(kGamePlayersKey, JSON.stringify(Object.fromEntries(Array.from({ length: 32 }, (_, i) => [`p${i}`, `<i>P${i}</i>`]))));
    renderView("Games");
    page().querySelectorAll<HTMLButtonElement>(".games-list__item")[1]!.click();
    await settle();
    expect(page().textContent).toContain("No custom gift actions. Use the automatic triggers above or add a rule.");
    expect(page().textContent).toContain("32 unique LIVE users so far. Clear the list before a new round.");
    const shown = [...page().querySelectorAll(".games-players__list li")].map((li) => li.textContent);
    expect(shown).toHaveLength(30);
    expect(shown[0]).toBe("<i>P31</i> @p31");
    button("＋ Add gift rule").click();
    type(labelled("Gift rule announcement"), "");
    type(labelled("Minimum gift coins"), "12.9");
    expect(storedSettings().names.giftRules).toMatchObject([{ label: "Gift rule", giftId: "", minGiftCoins: 12, action: "collect-spin" }]);
    button("Pick a winner").click();
    expect(result()).toBe("The name spinner is choosing…");
    button("Clear players").click();
    expect(result()).toBe("Select a game to preview.");
    expect(storage.getItem(kGamePlayersKey)).toBe("{}");
    vi.advanceTimersByTime(5_000);
    expect(result()).toBe("Select a game to preview.");
  });

});

describe("opening a game window", () => {
  it("focuses an open one, creates a missing one, alerts when that fails", async () => {
    const windows = ["main", "gantrove-game-names"];
    const bridge = new FakeBridge()
      .on("plugin:window|get_all_windows", () => windows)
      .on("plugin:window|set_focus", () => null)
      .on("plugin:webview|create_webview_window", () => null)
      .install();
    const alert = vi.fn();
    vi.stubGlobal("alert", alert);
    await openGameWindow("names");
    await openGameWindow("wheel");
    expect(bridge.calls.filter((c) => !c.cmd.includes("get_all_windows"))).toEqual([
      { cmd: "plugin:window|set_focus", args: { label: "gantrove-game-names" } },
      {
        cmd: "plugin:webview|create_webview_window",
        args: {
          options: {
            label: "gantrove-game-wheel",
            url: "/index.html?game=wheel",
            title: "Gantrove · Event wheel",
            width: 1000,
            height: 700,
            minWidth: 720,
            minHeight: 500,
            resizable: true,
          },
        },
      },
    ]);
    bridge.on("plugin:webview|create_webview_window", () => {
      throw "a window with label `gantrove-game-wheel` already exists";
    });
    await openGameWindow("wheel");
    expect(alert).toHaveBeenCalledWith(kOpenFailure);
  });

  it("in a plain browser opens a pop-up", async () => {
    const open = vi.spyOn(window, "open").mockImplementation(() => null);
    await openGameWindow("names");
    expect(open).toHaveBeenCalledWith(`${window.location.pathname}?game=names`, "gantrove-names", "popup,width=1000,height=700");
  });
});
