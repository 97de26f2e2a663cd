import { describe, expect, it } from "vitest";
import { adjustmentSeconds, idleState, offeredControl, type CountedEvent } from "../countdown";
import { formatRemaining } from "../countdown-format";
import { Countdowns } from "../countdowns";
import { newOverlay, type OverlayConfig, type TimerAdjustments } from "../records";

const none: TimerAdjustments = { follow: 0, like: 0, share: 0, giftCoin: 0, gift: 0, superFan: 0, giftId: "" };

describe("time changes per LIVE event", () => {
  it.each<[string, Partial<TimerAdjustments>, CountedEvent, number]>([
    ["a follow", { follow: 30 }, { type: "follow", quantity: 9 }, 30],
    ["likes count one by one", { like: 2 }, { type: "like", quantity: 5 }, 10],
    ["a share with its quantity", { share: 3 }, { type: "share", quantity: 2 }, 6],
    ["a gift of 5 at 10 coins, 2 s per coin", { giftCoin: 2 }, { type: "gift", quantity: 5, giftCoins: 10 }, 100],
    ["the chosen gift", { gift: 4, giftId: "77" }, { type: "gift", quantity: 3, giftId: "77" }, 12],
    ["another gift", { gift: 4, giftId: "77" }, { type: "gift", quantity: 3, giftId: "78" }, 0],
    ["a super fan's comment", { superFan: 15, like: 1 }, { type: "comment", isSuperFan: true }, 15],
    ["no quantity counts as one", { like: 2 }, { type: "like" }, 2],
  ])("%s", (_name, adjustments, event, seconds) => {
    expect(adjustmentSeconds({ ...none, ...adjustments }, event)).toBe(seconds);
  });
});

function countdowns(adjustments: Partial<TimerAdjustments> = {}, extra: Partial<OverlayConfig> = {}) {
  let now = 1_000_000;
  const overlay: OverlayConfig = { ...newOverlay("t"), kind: "timer", title: "Break", durationSeconds: 300, timerAdjustments: { ...none, ...adjustments }, ...extra };
  const published: Record<string, unknown>[] = [];
  const sounds: string[] = [];
  const actions: string[] = [];
  const list = new Countdowns({
    overlays: () => [overlay],
    publish: (event) => published.push({ ...event }),
    playSound: (id) => sounds.push(id),
    runTriggeredActions: (_trigger, event, id) => actions.push(`${id}:${event.message}:${event.id}`),
    now: () => now,
    actingName: () => "host",
  });
  return { list, overlay, published, sounds, actions, advance: (ms: number) => (now += ms), now: () => now };
}

describe("countdowns", () => {
  it("a paused countdown of 300 s at 100 s with 30 s per follow stays paused at 130 s", () => {
    const c = countdowns({ follow: 30 });
    c.list.control(c.overlay, "start");
    c.advance(200_000);
    c.list.control(c.overlay, "pause");
    c.list.adjustForEvent({ type: "follow" });
    expect(c.list.state(c.overlay)).toEqual({ remainingMs: 130_000, running: false, deadlineAt: 0 });
    expect(c.published.at(-1)).toMatchObject({ type: "overlayTimer", remainingMs: 130_000, running: false, completion: "glow", effectDurationSeconds: 5 });
    expect(offeredControl(c.list.state(c.overlay), c.overlay, c.now())).toBe("resume");
  });

  it("-90 s with 60 s left: a running countdown completes at the next tick, a paused one stays at 0", () => {
    const running = countdowns({ follow: -90 }, { timerCompletion: "action", timerActionId: "a1" });
    running.list.control(running.overlay, "start");
    running.advance(240_000);
    running.list.adjustForEvent({ type: "follow" });
    const before = running.published.length;
    expect(running.list.tick()).toEqual(["t"]);
    expect(running.published.length).toBe(before + 1);
    expect(running.published.at(-1)).toMatchObject({ remainingMs: 0, running: false, completedAt: running.now() });
    expect(running.actions).toEqual([`a1:Break finished.:timer-t-${running.now()}`]);
    expect(running.list.tick()).toEqual([]);

    const paused = countdowns({ follow: -90 });
    paused.list.control(paused.overlay, "start");
    paused.advance(240_000);
    paused.list.control(paused.overlay, "pause");
    paused.list.adjustForEvent({ type: "follow" });
    expect(paused.list.tick()).toEqual([]);
    expect(paused.list.state(paused.overlay)).toMatchObject({ remainingMs: 0, running: false });
    expect(offeredControl(paused.list.state(paused.overlay), paused.overlay, paused.now())).toBe("start");
  });

  it("ordinary ticks publish nothing; a sound completion plays the sound; a countdown never started is left alone", () => {
    const c = countdowns({ follow: 30 }, { timerCompletion: "sound", timerSoundId: "s1" });
    c.list.adjustForEvent({ type: "follow" });
    expect(c.list.has("t")).toBe(false);
    c.list.control(c.overlay, "start");
    const published = c.published.length;
    c.advance(1000);
    c.list.tick();
    expect(c.published.length).toBe(published);
    c.advance(300_000);
    c.list.tick();
    expect(c.sounds).toEqual(["s1"]);
  });

  it("start after completion runs the whole length again; reset and a new duration stop it", () => {
    const c = countdowns();
    c.list.control(c.overlay, "start");
    c.advance(300_000);
    c.list.tick();
    c.list.control(c.overlay, "start");
    expect(c.list.state(c.overlay)).toEqual({ remainingMs: 300_000, running: true, deadlineAt: c.now() + 300_000 });
    c.list.control(c.overlay, "reset");
    expect(c.list.state(c.overlay)).toEqual(idleState(c.overlay));
    c.overlay.durationSeconds = 60;
    c.list.durationChanged(c.overlay);
    expect(c.list.remaining(c.overlay)).toBe(60_000);
  });
});

describe("the remaining time's format", () => {
  it.each([
    [3_599_001, "1:00:00"],
    [3_661_000, "1:01:01"],
    [59_000, "00:59"],
    [59_001, "01:00"],
    [0, "00:00"],
    [-5, "00:00"],
    [Number.NaN, "00:00"],
    [86_400_000, "24:00:00"],
  ])("%d ms is %s", (ms, text) => {
    expect(formatRemaining(ms)).toBe(text);
  });
});
