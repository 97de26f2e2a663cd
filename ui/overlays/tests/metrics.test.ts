import { describe, expect, it } from "vitest";
import { Metrics, type MetricsDeps } from "../metrics";
import { newOverlay, type OverlayConfig } from "../records";

function world(goal: Partial<OverlayConfig> = {}) {
  const overlays = [{ ...newOverlay("g"), kind: "likesGoal" as const, title: "Goal", target: 100, whenReached: "keep" as const, ...goal }];
  const published: Record<string, unknown>[] = [];
  const actions: { trigger: string; id: string; message: string; eventId: string }[] = [];
  let saves = 0;
  const deps: MetricsDeps = {
    overlays: () => overlays,
    saveOverlays: () => {
      saves += 1;
      return true;
    },
    publish: (event) => published.push(structuredClone({ ...event })),
    runTriggeredActions: (trigger, event, id) => actions.push({ trigger, id, message: event.message, eventId: event.id }),
    now: () => 1000,
    actingName: () => "host",
    formatNumber: (value) => value.toLocaleString("en-US"),
  };
  const metrics = new Metrics(deps);
  const reached = () => published.filter((e) => e.type === "likesGoalState" && e.hidden !== undefined).length;
  return { metrics, goal: overlays[0]!, published, actions, saves: () => saves, reached };
}

// Runs like counts in room "r" and answers the target after each and how often it was reached.
function sequence(goal: Partial<OverlayConfig>, counts: number[]) {
  const w = world({ ...goal, actionId: "act" });
  w.metrics.likesUpdate("r", 0);
  return counts.map((count) => {
    w.metrics.likesUpdate("r", count);
    return { count, target: w.goal.target, reached: w.actions.length, hidden: w.goal.goalHidden };
  });
}

describe("likes goals", () => {
  it.each<[string, Partial<OverlayConfig>, number[], number[], number[]]>([
    ["increase: 90, 150 reach once; 199 nothing; 210 reaches 200", { whenReached: "increase", increaseBy: 100 }, [90, 150, 199, 210], [100, 200, 200, 300], [0, 1, 1, 2]],
    ["increase: 90 then 350 reach only 100", { whenReached: "increase", increaseBy: 100 }, [90, 350, 400, 900], [100, 200, 200, 200], [0, 1, 1, 1]],
    ["keep: reached at 120, never again", { whenReached: "keep" }, [120, 130, 500], [100, 100, 100], [1, 1, 1]],
    ["double stops at the cap", { whenReached: "double", target: 600_000_000 }, [600_000_000], [1_000_000_000], [1]],
  ])("%s", (_name, goal, counts, targets, reached) => {
    const steps = sequence(goal, counts);
    expect(steps.map((s) => s.target)).toEqual(targets);
    expect(steps.map((s) => s.reached)).toEqual(reached);
  });

  it("hide: reached once and hidden until the room changes", () => {
    const w = world({ whenReached: "hide", actionId: "act" });
    w.metrics.likesUpdate("r", 150);
    w.metrics.likesUpdate("r", 300);
    expect(w.goal.goalHidden).toBe(true);
    expect(w.actions).toEqual([{ trigger: "likesGoalReached", id: "act", message: "Goal reached 100 likes", eventId: "goal-g-100" }]);
    w.metrics.likesUpdate("other-room", 5);
    expect(w.goal).toMatchObject({ goalHidden: false, goalRoomId: "other-room", goalLastLikes: 5 });
    expect(w.metrics.counts.likes).toBe(5);
  });

  it("the counter never goes down in a room, ignores non-finite counts, and saves goal changes", () => {
    const w = world();
    w.metrics.likesUpdate("r", 40);
    const savesAfterFirst = w.saves();
    w.metrics.likesUpdate("r", 10);
    w.metrics.likesUpdate("r", Number.NaN);
    expect(w.metrics.counts.likes).toBe(40);
    expect(w.saves()).toBe(savesAfterFirst);
    expect(w.published.at(-1)).toEqual({ type: "overlayMetrics", metrics: { likes: 40, shares: 0, followers: 0 } });
  });

  it("shares and follows count one each; a connection reset keeps likes", () => {
    const w = world();
    w.metrics.likesUpdate("r", 7);
    w.metrics.countShare();
    w.metrics.countFollow();
    w.metrics.countFollow();
    expect(w.metrics.counts).toEqual({ likes: 7, shares: 1, followers: 2 });
    w.metrics.connectionReset();
    expect(w.published.at(-1)).toEqual({ type: "overlayMetrics", metrics: { likes: 7, shares: 0, followers: 0 } });
  });
});

describe("the like-total poll", () => {
  it("keeps one look-up in flight, drops a late answer for an earlier handle and resets on a new handle", async () => {
    const w = world();
    const answers: ((total: { roomId: string; likes: number }) => void)[] = [];
    const lookup = (username: string) => new Promise<{ roomId: string; likes: number }>((resolve) => answers.push(resolve));
    const first = w.metrics.pollLikeTotal(" @ann ", lookup);
    void w.metrics.pollLikeTotal("ann", lookup);
    expect(answers).toHaveLength(1);
    w.metrics.likesUpdate("room-a", 50);
    const second = w.metrics.pollLikeTotal("bob", lookup);
    expect(w.metrics.counts.likes).toBe(0);
    expect(w.goal.goalRoomId).toBe("");
    answers[0]!({ roomId: "room-a", likes: 900 });
    await first;
    await second;
    expect(w.metrics.counts.likes).toBe(0);
    expect(w.metrics.polledHandle).toBe("bob");
  });

  it("an empty handle polls nothing", async () => {
    const w = world();
    let calls = 0;
    await w.metrics.pollLikeTotal("  ", async () => {
      calls += 1;
      return { roomId: "", likes: 0 };
    });
    expect(calls).toBe(0);
  });
});
