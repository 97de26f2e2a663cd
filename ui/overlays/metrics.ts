// The live values counters and goals show: likes, shares and followers of this run, the LIVE room
// they belong to, and the likes goals, whose state is kept in the overlay records. Everything
// the outside world does (publishing, saving, running actions, the clock) comes in through
// `MetricsDeps`, so the rules below are tested with plain fakes.
import { cutText } from "../shell/text";
import type { OverlayEvent, OverlayMetrics } from "./overlay-event";
import { kMaxCount, type OverlayConfig } from "./records";

// What a goal's action receives as its triggering event.
export interface TriggerEvent {
  id: string;
  type: "like";
  username: string;
  nickname: string;
  timestamp: number;
  test: false;
  quantity?: number;
  message: string;
}

export interface MetricsDeps {
  // The active profile's overlay list; goal state is changed in place and then saved.
  overlays(): OverlayConfig[];
  saveOverlays(): boolean;
  publish(event: OverlayEvent): void;
  runTriggeredActions(trigger: "likesGoalReached" | "timerFinished", event: TriggerEvent, actionId: string): void;
  now(): number;
  // The LIVE status's user name, else the saved TikTok handle, else "Gantrove".
  actingName(): string;
  formatNumber(value: number): string;
}

export interface LikeTotal {
  roomId: string;
  likes: number;
}

function capped(value: number): number {
  return Math.min(kMaxCount, Math.max(0, Math.round(value)));
}

export class Metrics {
  readonly counts: OverlayMetrics = { likes: 0, shares: 0, followers: 0 };
  roomKey = "";
  polledHandle = "";
  private lookupInFlight = false;

  constructor(private readonly deps: MetricsDeps) {}

  private goals(): OverlayConfig[] {
    return this.deps.overlays().filter((overlay) => overlay.kind === "likesGoal");
  }

  private publishMetrics(): void {
    this.deps.publish({ type: "overlayMetrics", metrics: { ...this.counts } });
  }

  private publishGoal(goal: OverlayConfig): void {
    this.deps.publish({ type: "likesGoalState", overlayId: goal.id, target: goal.target, title: goal.title, hidden: goal.goalHidden });
  }

  private static resetGoal(goal: OverlayConfig, roomId: string): void {
    goal.goalRoomId = roomId;
    goal.goalLastLikes = 0;
    goal.goalHandledTarget = 0;
    goal.goalHidden = false;
  }

  // A like count for a room: from a like event or from the like-total poll.
  likesUpdate(room: string, count: number): void {
    const key = cutText(room, 120);
    let changed = false;
    if (key !== "" && this.roomKey !== "" && key !== this.roomKey) {
      this.counts.likes = 0;
      for (const goal of this.goals()) Metrics.resetGoal(goal, goal.goalRoomId);
      changed = true;
    }
    if (key !== "") this.roomKey = key;
    if (Number.isFinite(count)) this.counts.likes = Math.max(this.counts.likes, capped(count));
    for (const goal of this.goals()) changed = this.updateGoal(goal, this.counts.likes) || changed;
    if (changed) this.deps.saveOverlays();
    this.publishMetrics();
  }

  private updateGoal(goal: OverlayConfig, likes: number): boolean {
    let changed = false;
    if (goal.goalRoomId !== this.roomKey) {
      Metrics.resetGoal(goal, this.roomKey);
      changed = true;
      this.publishGoal(goal);
    }
    const target = goal.target;
    if (!goal.goalHidden && goal.goalLastLikes < target && target <= likes && goal.goalHandledTarget !== target) {
      goal.goalHandledTarget = target;
      changed = true;
      if (goal.whenReached === "increase") goal.target = Math.min(kMaxCount, target + goal.increaseBy);
      else if (goal.whenReached === "double") goal.target = Math.min(kMaxCount, 2 * target);
      else if (goal.whenReached === "hide") goal.goalHidden = true;
      this.publishGoal(goal);
      if (goal.actionId !== "") this.runGoalAction(goal, target);
    }
    goal.goalLastLikes = likes;
    return changed;
  }

  private runGoalAction(goal: OverlayConfig, target: number): void {
    const name = this.deps.actingName();
    const event: TriggerEvent = {
      id: `goal-${goal.id}-${target}`,
      type: "like",
      username: name,
      nickname: name,
      timestamp: this.deps.now(),
      test: false,
      quantity: 1,
      message: `${goal.title} reached ${this.deps.formatNumber(target)} likes`,
    };
    this.deps.runTriggeredActions("likesGoalReached", event, goal.actionId);
  }

  countShare(): void {
    this.counts.shares = Math.min(kMaxCount, this.counts.shares + 1);
    this.publishMetrics();
  }

  countFollow(): void {
    this.counts.followers = Math.min(kMaxCount, this.counts.followers + 1);
    this.publishMetrics();
  }

  // The LIVE connection starts again: shares and followers count from zero, likes stay.
  connectionReset(): void {
    this.counts.shares = 0;
    this.counts.followers = 0;
    this.publishMetrics();
  }

  // Asks for the room's like total of `handle` (the saved handle, else the LIVE status's user
  // name); at most one look-up at a time, and an answer for an earlier handle is dropped.
  async pollLikeTotal(rawHandle: string, lookup: (username: string) => Promise<LikeTotal>): Promise<void> {
    const handle = rawHandle.trim().replace(/^@/, "");
    if (handle === "") {
      this.polledHandle = "";
      return;
    }
    if (handle !== this.polledHandle) this.changeHandle(handle);
    if (this.lookupInFlight) return;
    this.lookupInFlight = true;
    try {
      const total = await lookup(handle);
      if (this.polledHandle === handle && Number.isFinite(total.likes)) this.likesUpdate(total.roomId, total.likes);
    } catch {
      // the next poll tries again
    } finally {
      this.lookupInFlight = false;
    }
  }

  private changeHandle(handle: string): void {
    this.polledHandle = handle;
    this.roomKey = "";
    this.counts.likes = 0;
    for (const goal of this.goals()) {
      Metrics.resetGoal(goal, "");
      this.publishGoal(goal);
    }
    this.publishMetrics();
  }
}
