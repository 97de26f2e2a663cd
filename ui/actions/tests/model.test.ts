// The stored actions' reader, the cooldown store and the cooldown rule.
import { describe, expect, it } from "vitest";
import { isCoolingDown, parseActions, parseCooldowns, readAction, triggerLabel, type Action } from "../model";

export function storedAction(extra: Record<string, unknown> = {}): Record<string, unknown> {
  return {
    id: "a1",
    name: "Welcome",
    trigger: "follow",
    enabled: true,
    minGiftQuantity: 1,
    steps: [{ id: "s1", type: "notification", value: "Hi {username}" }],
    ...extra,
  };
}

const step = (fields: Record<string, unknown>) => ({ id: "s", value: "", ...fields });

describe("reading a stored action", () => {
  it.each([
    ["31 steps", { steps: Array.from({ length: 31 }, (_, i) => step({ id: `s${i}`, type: "delay", value: "1" })) }],
    ["a light colour of five hex digits", { steps: [step({ type: "light", value: "#12345", deviceId: "d", brightness: 9 })] }],
    ["an image duration of 2.5", { steps: [step({ type: "image", deviceId: "x.png", duration: 2.5 })] }],
    ["minGiftCoins 0", { minGiftCoins: 0 }],
    ["a service the entity's domain lacks", { steps: [step({ type: "homeAssistant", deviceId: "ha:lock.front", value: "turn_on" })] }],
    ["a Home Assistant device without its prefix", { steps: [step({ type: "homeAssistant", deviceId: "lock.front", value: "lock" })] }],
    ["cooldownSeconds 1e400", { cooldownSeconds: 1e400 }],
    ["cooldownSeconds above an hour", { cooldownSeconds: 3601 }],
    ["a 41-character name", { name: "x".repeat(41) }],
    ["an unknown trigger", { trigger: "raid" }],
    ["a trigger mode of another kind", { triggerMode: "first" }],
    ["a gift id with a letter", { giftId: "12a" }],
    ["a screen of 11 on any step", { steps: [step({ type: "notification", screen: 11 })] }],
    ["a step of an unknown type", { steps: [step({ type: "teleport" })] }],
    ["a step value of 501 characters", { steps: [step({ type: "notification", value: "x".repeat(501) })] }],
    ["an obsMute value other than true or false", { steps: [step({ type: "obsMute", value: "yes", deviceId: "Mic" })] }],
    ["a missing enabled flag", { enabled: undefined }],
    ["a minGiftQuantity given as text", { minGiftQuantity: "1" }],
  ])("drops the whole action for %s", (_, extra) => {
    expect(readAction(storedAction(extra))).toBeNull();
  });

  it("fills the defaults and keeps fields it does not know", () => {
    const action = readAction(storedAction({ custom: 7, steps: [step({ type: "sound", extra: "kept" }), step({ type: "image", deviceId: "" })] }))!;
    expect(action).toMatchObject({
      triggerMode: "all",
      giftMatchType: "any_gift",
      minGiftCoins: 1,
      giftId: "",
      giftName: "",
      hotkey: "",
      cooldownSeconds: 0,
      custom: 7,
    });
    expect(action.steps).toEqual([
      { id: "s", type: "sound", value: "", extra: "kept", screen: 1 },
      { id: "s", type: "image", value: "", deviceId: "", screen: 1, duration: 5 },
    ]);
  });

  it("reads a gift id without a match type as a specific gift", () => {
    expect(readAction(storedAction({ trigger: "gift", giftId: "5655" }))?.giftMatchType).toBe("exact_gift");
  });

  it("keeps valid lighting, Home Assistant and OBS steps", () => {
    const steps = [
      step({ type: "light", value: "#A0b0C0", deviceId: "group:Desk", brightness: 1 }),
      step({ type: "lightOff", deviceId: "wled-1" }),
      step({ type: "homeAssistant", deviceId: "ha:media_player.tv", value: "media_pause" }),
      step({ type: "obsMute", value: "false", deviceId: "Mic" }),
    ];
    expect(readAction(storedAction({ steps }))?.steps).toHaveLength(4);
  });

  it("keeps the first 50 readable entries and reads bad text as none", () => {
    const list = [storedAction({ id: "bad", name: 5 }), ...Array.from({ length: 51 }, (_, i) => storedAction({ id: `a${i}` }))];
    const actions = parseActions(JSON.stringify(list));
    expect(actions).toHaveLength(50);
    expect(actions[0]!.id).toBe("a0");
    expect(actions[49]!.id).toBe("a49");
    expect(parseActions("{not json")).toEqual([]);
    expect(parseActions('{"a":1}')).toEqual([]);
  });
});

describe("cooldowns", () => {
  it("keep only finite ends and read anything else as empty", () => {
    expect([...parseCooldowns('{"a":5,"b":"6","c":null,"d":1e400}')]).toEqual([["a", 5]]);
    expect(parseCooldowns("[1,2]").size).toBe(0);
    expect(parseCooldowns("nope").size).toBe(0);
  });

  it("hold while the end lies ahead by no more than the action's own cooldown", () => {
    const action = { id: "a", cooldownSeconds: 10 } as Action;
    const now = 1_000_000;
    const at = (end: number, seconds = 10) => isCoolingDown({ ...action, cooldownSeconds: seconds }, new Map([["a", end]]), now);
    expect(at(now + 5_000)).toBe(true);
    expect(at(now + 10_000)).toBe(true);
    expect(at(now)).toBe(false);
    // A clock set back, or an end carried in from elsewhere, does not block the action for long.
    expect(at(now + 10_001)).toBe(false);
    expect(at(now + 5_000, 0)).toBe(false);
  });
});

it("labels triggers", () => {
  expect(["manual", "follow", "gift", "likesGoalReached", "timerFinished"].map((t) => triggerLabel(t as never))).toEqual([
    "Manual",
    "Follow event",
    "Gift event",
    "Likes goal reached",
    "Timer finished",
  ]);
});
