// The overlays' part of the LIVE road: records from the host move the counters, the likes goals
// and the countdowns, and a new connection resets shares and followers.
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { FakeBridge } from "../../host/tests/fake-bridge";
import { connected, liveWindow, warmUp } from "../../live/tests/live-window";
import { newOverlay, type OverlayConfig } from "../records";
import { kOverlaysKey } from "../store";

beforeAll(warmUp);
afterEach(() => FakeBridge.uninstall());

const record = (type: string, extra: Record<string, unknown> = {}) => ({
  id: `${type}-1`, type, username: "fan", nickname: "", timestamp: 1_700_000_000_000, test: false, avatarUrl: null, ...extra,
});

const goal: OverlayConfig = { ...newOverlay("goal-1"), kind: "likesGoal", title: "Likes", target: 100, whenReached: "increase", increaseBy: 50 };
const timer: OverlayConfig = {
  ...newOverlay("timer-1"), kind: "timer", title: "Break", durationSeconds: 60,
  timerAdjustments: { follow: 30, like: 0, share: 0, giftCoin: 0, gift: 0, superFan: 0, giftId: "" },
};

async function overlaysOnTheRoad() {
  const win = await liveWindow({ stored: { [`${kOverlaysKey}.default`]: JSON.stringify([goal, timer]) } });
  await import("../register");
  (await import("../store")).loadOverlays();
  const live = await import("../live");
  await win.pipeline.subscribeLive();
  win.status.applyLiveStatus(connected);
  return { win, live, kinds: (type: string) => win.published.filter((event) => event.type === type) };
}

describe("records from the LIVE road", () => {
  it("count likes from the room's total or the burst, shares and followers, and reach the goal", async () => {
    const { win, kinds } = await overlaysOnTheRoad();
    await win.pipeline.ingestLiveEvent(record("like", { quantity: 5, totalLikes: 90 }));
    await win.pipeline.ingestLiveEvent(record("like", { quantity: 15, totalLikes: null }));
    await win.pipeline.ingestLiveEvent(record("share"));
    await win.pipeline.ingestLiveEvent(record("follow", { quantity: 3 }));
    expect(kinds("overlayMetrics").at(-1)).toMatchObject({ metrics: { likes: 105, shares: 1, followers: 1 } });
    expect(kinds("likesGoalState").at(-1)).toMatchObject({ overlayId: "goal-1", target: 150 });
  });

  it("a new connection keeps the likes and sets shares and followers back to 0", async () => {
    const { win, kinds } = await overlaysOnTheRoad();
    await win.pipeline.ingestLiveEvent(record("like", { quantity: 1, totalLikes: 40 }));
    await win.pipeline.ingestLiveEvent(record("share"));
    win.status.applyLiveStatus({ ...connected, state: "reconnecting" });
    win.status.applyLiveStatus({ ...connected, state: "connecting" });
    expect(kinds("overlayMetrics").at(-1)).toMatchObject({ metrics: { likes: 40, shares: 0, followers: 0 } });
  });

  it("a follow adds its seconds to a started countdown", async () => {
    const { win, live, kinds } = await overlaysOnTheRoad();
    live.countdowns.control(timer, "start");
    live.countdowns.control(timer, "pause");
    await win.pipeline.ingestLiveEvent(record("follow"));
    const last = kinds("overlayTimer").at(-1)!;
    expect(last.running).toBe(false);
    expect(Number(last.remainingMs)).toBeGreaterThan(89_000);
  });
});
