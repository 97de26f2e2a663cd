import { describe, expect, it } from "vitest";
import { newOverlay, type OverlayConfig } from "../records";
import { applyEdit, insertPlaceholder, type Edit } from "../rules";

const base = (): OverlayConfig => ({ ...newOverlay("o"), giftIds: ["5"], goalLastLikes: 10, goalHandledTarget: 100, goalHidden: true });
const context = { likes: 420 };

describe("editor changes", () => {
  it.each<[string, Edit, Partial<OverlayConfig>]>([
    ["a kind change retitles a default title", { field: "kind", value: "timer" }, { kind: "timer", title: "Countdown" }],
    ["an unknown kind is events", { field: "kind", value: "poll" }, { kind: "events", title: "Welcome alerts" }],
    ["a new target starts a new goal from the likes of now", { field: "target", value: "250.6" }, { target: 251, goalLastLikes: 420, goalHandledTarget: 0, goalHidden: false }],
    ["a target that is not a number is 1", { field: "target", value: "x" }, { target: 1 }],
    ["increase step limited", { field: "increaseBy", value: 5e9 }, { increaseBy: 1e9 }],
    ["effect seconds: a non-number is 5", { field: "timerEffectSeconds", value: "" }, { timerEffectSeconds: 5 }],
    ["duration rounded and limited", { field: "durationSeconds", value: 100000 }, { durationSeconds: 86400 }],
    ["positions as entered", { field: "x", value: 150 }, { x: 150 }],
    ["an empty name", { field: "name", value: "   " }, { name: "Untitled overlay" }],
    ["a long name is trimmed and cut", { field: "name", value: `  ${"n".repeat(50)} ` }, { name: "n".repeat(40) }],
    ["a specific person keeps handle characters only", { field: "specificUsername", value: "@Ann <b>.x_1!" }, { specificUsername: "Annb.x_1" }],
    ["a fallback picture that is not a web address", { field: "fallbackAvatar", value: "file:///etc/passwd" }, { fallbackAvatar: "" }],
    ["a font outside the rule", { field: "fontFamily", value: "Evil;font" }, { fontFamily: "Segoe UI" }],
    ["a bad colour is the default", { field: "backgroundColor", value: "#12" }, { backgroundColor: "#080d12" }],
    ["an effect sets the older fields", { field: "textEffect", value: "purpleGlow" }, { textEffect: "purpleGlow", aura: "purple", rainbowText: false }],
    ["an unknown effect is none", { field: "textEffect", value: "sparkle" }, { textEffect: "none", aura: "none", rainbowText: false }],
    ["any gift empties the chosen ids", { field: "giftAny", on: true }, { giftAny: true, giftIds: [] }],
    ["a single gift clears any gift", { field: "gift", id: "9", on: true }, { giftAny: false, giftIds: ["5", "9"] }],
    ["a gift removed", { field: "gift", id: "5", on: false }, { giftIds: [] }],
    ["an event kind added", { field: "event", kind: "gift", on: true }, { events: ["gift"] }],
    ["a now-playing part off", { field: "nowPlayingField", part: "artwork", on: false }, { nowPlayingFields: { title: true, artist: true, album: true, artwork: false } }],
    ["a time change", { field: "adjustment", key: "like", value: "-90000" }, { timerAdjustments: { follow: 0, like: -86400, share: 0, giftCoin: 0, gift: 0, superFan: 0, giftId: "" } }],
    ["a chosen gift that is not digits", { field: "adjustment", key: "giftId", value: "rose" }, { timerAdjustments: { follow: 0, like: 0, share: 0, giftCoin: 0, gift: 0, superFan: 0, giftId: "" } }],
    ["a completion outside the list is glow", { field: "timerCompletion", value: "boom" }, { timerCompletion: "glow" }],
  ])("%s", (_name, edit, expected) => {
    const before = base();
    const after = applyEdit(before, edit, context);
    expect(after).toMatchObject(expected);
    expect(before).toEqual(base());
  });

  it("keeps a custom title through a kind change", () => {
    expect(applyEdit({ ...base(), title: "Mine" }, { field: "kind", value: "likesGoal" }, context).title).toBe("Mine");
  });

  it("inserts a placeholder at the cursor unless the template would pass 200 characters", () => {
    expect(insertPlaceholder("ab", 1, 2, "{gift}")).toEqual({ message: "a{gift}", cursor: 7 });
    expect(insertPlaceholder("x".repeat(194), 0, 0, "{gift}")?.message.length).toBe(200);
    expect(insertPlaceholder("x".repeat(195), 0, 0, "{gift}")).toBeNull();
  });
});
