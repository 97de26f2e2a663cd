// The games' stored settings and player list: every read re-validates, unknown fields survive a
// save, lists are cut to their caps.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useStorage } from "../../settings/storage";
import { QuotaStorage } from "../../settings/tests/quota-storage";
import {
  addPlayer,
  defaultGameSettings,
  kGamePlayersKey,
  kGameSettingsKey,
  loadGamePlayers,
  loadGameSettings,
  saveGameSettings,
} from "../settings";

let storage: QuotaStorage;
const store = (value: unknown) => storage.setItem(kGameSettingsKey, typeof value === "string" ? value : JSON.stringify(value));
const option = (over: Record<string, unknown> = {}) => ({ id: "o1", text: "Dance", color: "#AbCdEf", weight: 3, ...over });
const rule = (over: Record<string, unknown> = {}) => ({ id: "r1", label: "Rose", giftId: "5655", minGiftCoins: 0, action: "spin", ...over });

beforeEach(() => {
  storage = new QuotaStorage();
  useStorage(storage);
});
afterEach(() => useStorage(undefined));

describe("game settings", () => {
  it("defaults: four palette-coloured options of weight 1 and follow triggers", () => {
    const settings = loadGameSettings();
    expect(settings.wheel.options.map((o) => [o.text, o.color, o.weight])).toEqual([
      ["Choose a sound", "#27c9df", 1],
      ["Do a dance", "#ff5c9a", 1],
      ["Pick a game", "#8b7cff", 1],
      ["Tell a story", "#54d19a", 1],
    ]);
    expect(settings.wheel.options.every((o) => /^[0-9a-f-]{36}$/.test(o.id))).toBe(true);
    expect(loadGameSettings().wheel.options.map((o) => o.id)).toEqual(settings.wheel.options.map((o) => o.id));
    expect(settings.names).toEqual({
      title: "LIVE name spinner",
      triggers: { follow: true, giftAny: false, giftId: "", minGiftCoins: 0 },
      giftRules: [],
    });
  });

  it.each([
    ["not JSON", "{nope"],
    ["JSON null", "null"],
    ["an array", "[]"],
    ["members that are arrays or text", JSON.stringify({ wheel: [], names: "x" })],
  ])("%s reads as the defaults", (_name, text) => {
    store(text);
    const settings = loadGameSettings();
    expect(settings).toEqual(defaultGameSettings());
  });

  it("titles and triggers are read field by field", () => {
    store({
      wheel: { title: "x".repeat(70), triggers: { follow: false, giftAny: "yes", giftId: "123", minGiftCoins: "250.9" } },
      names: { title: 5, triggers: { giftAny: true, giftId: "12a", minGiftCoins: null } },
    });
    const { wheel, names } = loadGameSettings();
    expect(wheel.title).toBe("x".repeat(60));
    expect(wheel.triggers).toEqual({ follow: false, giftAny: false, giftId: "123", minGiftCoins: 250 });
    expect(names.title).toBe("LIVE name spinner");
    expect(names.triggers).toEqual({ follow: true, giftAny: true, giftId: "", minGiftCoins: 0 });
  });

  it.each([
    [-5, 0],
    [2_000_000, 1_000_000],
    ["1e3", 1000],
    [true, 0],
    [[7], 0],
    ["abc", 0],
    [Number.MAX_VALUE, 1_000_000],
  ])("coin minimum %j reads as %j", (stored, read) => {
    store({ wheel: { triggers: { minGiftCoins: stored } } });
    expect(loadGameSettings().wheel.triggers.minGiftCoins).toBe(read);
  });

  it("options: bad entries dropped, texts cut, unknown fields kept, an empty result gives the defaults", () => {
    store({
      wheel: {
        extra: { keep: true },
        options: [
          option({ text: "y".repeat(60), glow: 1 }),
          option({ id: 7 }),
          option({ id: "i".repeat(81) }),
          option({ color: "#12345" }),
          option({ color: "red" }),
          option({ weight: 0 }),
          option({ weight: 1001 }),
          option({ weight: 2.5 }),
          option({ text: 3 }),
          "text",
          option({ id: "o2", text: "" }),
        ],
      },
    });
    const settings = loadGameSettings();
    expect(settings.wheel.options).toEqual([option({ text: "y".repeat(50), glow: 1 }), option({ id: "o2", text: "" })]);
    expect(settings.wheel.extra).toEqual({ keep: true });
    saveGameSettings(settings);
    expect(JSON.parse(storage.getItem(kGameSettingsKey)!).wheel.extra).toEqual({ keep: true });

    store({ wheel: { options: [option({ weight: 0 })] } });
    expect(loadGameSettings().wheel.options.map((o) => o.text)).toEqual(["Choose a sound", "Do a dance", "Pick a game", "Tell a story"]);
  });

  it("options are cut to 10,000 and rules to 100", () => {
    store({
      wheel: { options: Array.from({ length: 10_005 }, (_, i) => option({ id: `o${i}` })) },
      names: { giftRules: Array.from({ length: 105 }, (_, i) => rule({ id: `r${i}` })) },
    });
    const { wheel, names } = loadGameSettings();
    expect(wheel.options).toHaveLength(10_000);
    expect(wheel.options.at(-1)!.id).toBe("o9999");
    expect(names.giftRules).toHaveLength(100);
  });

  it("gift rules: bad entries dropped, labels cut", () => {
    store({
      names: {
        giftRules: [
          rule({ label: "L".repeat(55) }),
          rule({ giftId: "" }),
          rule({ giftId: "x1" }),
          rule({ giftId: 5655 }),
          rule({ minGiftCoins: 1.5 }),
          rule({ minGiftCoins: -1 }),
          rule({ minGiftCoins: "10" }),
          rule({ action: "dance" }),
          rule({ label: null }),
          rule({ id: 1 }),
        ],
      },
    });
    expect(loadGameSettings().names.giftRules).toEqual([rule({ label: "L".repeat(50) }), rule({ giftId: "" })]);
  });

  it("a refused save answers false", () => {
    storage.refuse = true;
    expect(saveGameSettings(loadGameSettings())).toBe(false);
    expect(storage.getItem(kGameSettingsKey)).toBeNull();
  });
});

describe("game players", () => {
  const players = (text: string) => {
    storage.setItem(kGamePlayersKey, text);
    return [...loadGamePlayers()];
  };

  it.each([
    ["not JSON", "{"],
    ["an array", '["a"]'],
    ["text", '"a"'],
  ])("%s reads as no players", (_name, text) => {
    expect(players(text)).toEqual([]);
  });

  it("keeps valid handles with text nicknames, the last 500, nicknames cut to 40", () => {
    const many = Object.fromEntries(Array.from({ length: 502 }, (_, i) => [`user_${i}`, `Nick ${i}`]));
    expect(players(JSON.stringify(many)).map(([h]) => h).slice(0, 2)).toEqual(["user_2", "user_3"]);
    expect(
      players(JSON.stringify({ "ok.name_1": "N".repeat(45), "with-hyphen": "x", ["x".repeat(25)]: "long", num: 5, "": "empty" })),
    ).toEqual([["ok.name_1", "N".repeat(40)]]);
  });

  it("adding: one @ removed, cuts, renaming keeps the place, the 501st drops the first", () => {
    const list = loadGamePlayers();
    expect(addPlayer(list, { username: "@@anna", nickname: "" })).toBe(true);
    expect(addPlayer(list, { username: "", nickname: "Nobody" })).toBe(false);
    expect(addPlayer(list, { username: 7 })).toBe(false);
    addPlayer(list, { username: "b".repeat(30), nickname: "N".repeat(50) });
    addPlayer(list, { username: "@anna", nickname: "Anna" });
    expect([...list]).toEqual([
      ["@anna", "@anna"],
      ["b".repeat(24), "N".repeat(40)],
      ["anna", "Anna"],
    ]);
    addPlayer(list, { username: "@anna", nickname: "Anna B" });
    expect([...list.keys()]).toEqual(["@anna", "b".repeat(24), "anna"]);
    for (let i = 0; i < 498; i++) addPlayer(list, { username: `u${i}` });
    expect(list.size).toBe(500);
    addPlayer(list, { username: "one-more" });
    expect(list.size).toBe(500);
    expect([...list.keys()].slice(0, 2)).toEqual(["anna", "u0"]);
    expect(list.has("one-more")).toBe(true);
    // Saved after every addition, in list order; the hyphen stays out of the next load.
    expect([...loadGamePlayers().keys()].slice(0, 2)).toEqual(["anna", "u0"]);
    expect(loadGamePlayers().has("one-more")).toBe(false);
  });

  it("handles made of digits keep their place when saved", () => {
    const list = loadGamePlayers();
    addPlayer(list, { username: "zoe" });
    addPlayer(list, { username: "12345" });
    expect(storage.getItem(kGamePlayersKey)).toBe('{"zoe":"zoe","12345":"12345"}');
  });
});
