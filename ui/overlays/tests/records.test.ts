import { describe, expect, it } from "vitest";
import { newOverlay, newOverlayId, readOverlay, readOverlays } from "../records";

const minimal = { id: "a", name: "n", message: "m", events: [] };

describe("the overlay loader", () => {
  it("repairs a minimal record with the loader's values, which differ from a new overlay's", () => {
    const loaded = readOverlay(minimal)!;
    expect(loaded).toMatchObject({ animation: "fade", x: 0, y: 0, showProfilePicture: false, giftAny: true, kind: "events", title: "Welcome alerts" });
    expect(newOverlay("b")).toMatchObject({ animation: "slide", x: 5, y: 5, showProfilePicture: true, giftAny: false });
    // A new overlay goes through the loader unchanged.
    const fresh = newOverlay("c");
    expect(readOverlay(JSON.parse(JSON.stringify(fresh)))).toEqual(fresh);
  });

  it.each([
    ["id not a text", { ...minimal, id: 7 }],
    ["name not a text", { ...minimal, name: null }],
    ["message not a text", { ...minimal, message: 1 }],
    ["events not a list", { ...minimal, events: "join" }],
    ["not a record", [minimal]],
  ])("drops an entry whose %s", (_name, stored) => {
    expect(readOverlay(stored)).toBeNull();
  });

  it.each<[string, Record<string, unknown>, Record<string, unknown>]>([
    ["0, a non-number and missing take the loader value; x 0 stays 0", { target: 0, increaseBy: "x", x: 0, width: null }, { target: 100, increaseBy: 100, x: 0, width: 560 }],
    ["numbers are clamped; integers rounded, positions not", { target: 2e9, durationSeconds: 9.6, x: 150, y: 33.3, width: 100, height: 999 }, { target: 1e9, durationSeconds: 10, x: 100, y: 33.3, width: 240, height: 400 }],
    ["goal counters keep 0 and clamp", { goalLastLikes: -5, goalHandledTarget: 120.4 }, { goalLastLikes: 0, goalHandledTarget: 120 }],
    ["an older rainbow record", { rainbowText: true }, { textEffect: "rainbow", rainbowText: true, aura: "none" }],
    ["an older purple aura", { aura: "purple" }, { textEffect: "purpleGlow", rainbowText: false, aura: "purple" }],
    ["the effect wins and the older fields follow", { textEffect: "textAura", rainbowText: true }, { textEffect: "textAura", rainbowText: false, aura: "none" }],
    ["lists keep only their own values", { events: ["join", "boom", "tts"], giftIds: ["12", "x", 5, "123456789012345678901"] }, { events: ["join", "tts"], giftIds: ["12"], giftAny: false }],
    ["gift ids not a list: none, and not any gift", { giftIds: "12" }, { giftIds: [], giftAny: false }],
    ["texts are cut; a cut never splits a surrogate pair", { name: "x".repeat(39) + "😀", title: "t".repeat(70) }, { name: "x".repeat(39), title: "t".repeat(60) }],
    ["a fallback picture must be a web address", { fallbackAvatar: "javascript:alert(1)" }, { fallbackAvatar: "" }],
    ["a web address in any case is kept", { fallbackAvatar: "HTTPS://cdn.example/a.png" }, { fallbackAvatar: "HTTPS://cdn.example/a.png" }],
    ["the specific person loses leading @", { specificUsername: "@@ann", showFor: "specificPerson" }, { specificUsername: "ann", showFor: "specificPerson" }],
    ["fonts and colours outside their rules take defaults", { fontFamily: "x;}body{", color: "red", backgroundColor: "#ABCDEF" }, { fontFamily: "Segoe UI", color: "#ffffff", backgroundColor: "#ABCDEF" }],
    ["a title of another kind's default", { kind: "timer" }, { kind: "timer", title: "Countdown" }],
    ["adjustments: numbers rounded and clamped, gift id of digits", { timerAdjustments: { follow: "30", like: 1e9, share: "x", gift: 2.5, giftId: "12a" } }, { timerAdjustments: { follow: 30, like: 86400, share: 0, giftCoin: 0, gift: 3, superFan: 0, giftId: "" } }],
    ["now-playing fields are on unless stored false", { nowPlayingFields: { album: false, title: 0 } }, { nowPlayingFields: { title: true, artist: true, album: false, artwork: true } }],
  ])("%s", (_name, stored, expected) => {
    expect(readOverlay({ ...minimal, ...stored })).toMatchObject(expected);
  });

  it("keeps unknown keys but never __proto__", () => {
    const [loaded] = readOverlays(`[{"id":"a","name":"n","message":"m","events":[],"future":{"x":1},"__proto__":{"polluted":true}}]`);
    expect(loaded!.future).toEqual({ x: 1 });
    expect(Object.getPrototypeOf(loaded)).toBe(Object.prototype);
    expect(JSON.stringify(loaded)).not.toContain("polluted");
  });

  it.each([["not JSON", "{"], ["not a list", '{"id":"a"}'], ["missing", null]])("reads %s as no overlays", (_name, text) => {
    expect(readOverlays(text)).toEqual([]);
  });

  it("makes ids the server accepts", () => {
    expect(newOverlayId(1700000000000, 0.123456789)).toMatch(/^1700000000000-[0-9a-z]{1,6}$/);
    expect(newOverlayId(5, 0)).toMatch(/^[A-Za-z0-9-]{1,80}$/);
  });
});
