// The countdowns of this run: one state per countdown overlay id, in memory only. A tick every
// 250 ms (in every window) completes the countdowns that reached zero; the pages count down by
// themselves from the deadline, so ordinary ticks publish nothing.
import {
  adjust,
  adjustmentSeconds,
  complete,
  idleState,
  pause,
  remainingMs,
  reset,
  startOrResume,
  timerEventFields,
  type CountdownState,
  type CountedEvent,
} from "./countdown";
import type { TriggerEvent } from "./metrics";
import type { OverlayEvent } from "./overlay-event";
import type { OverlayConfig } from "./records";

export const kTickMs = 250;

export interface CountdownDeps {
  overlays(): OverlayConfig[];
  publish(event: OverlayEvent): void;
  playSound(soundId: string): void;
  runTriggeredActions(trigger: "timerFinished", event: TriggerEvent, actionId: string): void;
  now(): number;
  actingName(): string;
}

export type Control = "start" | "pause" | "reset";

export class Countdowns {
  private readonly states = new Map<string, CountdownState>();

  constructor(private readonly deps: CountdownDeps) {}

  // The stored state, or the idle one of an overlay never started.
  state(overlay: OverlayConfig): CountdownState {
    return this.states.get(overlay.id) ?? idleState(overlay);
  }

  has(id: string): boolean {
    return this.states.has(id);
  }

  remaining(overlay: OverlayConfig): number {
    return remainingMs(this.state(overlay), this.deps.now());
  }

  private store(overlay: OverlayConfig, state: CountdownState): void {
    this.states.set(overlay.id, state);
    this.deps.publish({ type: "overlayTimer", ...timerEventFields(overlay, state, this.deps.now()) });
  }

  // Start (or Resume), Pause and Reset of the Overlays page.
  control(overlay: OverlayConfig, control: Control): void {
    const now = this.deps.now();
    const current = this.state(overlay);
    if (control === "pause" && !current.running) return;
    const next = control === "start" ? startOrResume(current, overlay, now) : control === "pause" ? pause(current, now) : reset(overlay);
    this.store(overlay, next);
  }

  // A new duration: the countdown stands at its new length, stopped.
  durationChanged(overlay: OverlayConfig): void {
    this.states.set(overlay.id, idleState(overlay));
  }

  drop(id: string): void {
    this.states.delete(id);
  }

  // A LIVE event changes every started countdown of the active list that has time left.
  adjustForEvent(event: CountedEvent): void {
    const now = this.deps.now();
    for (const overlay of this.deps.overlays()) {
      const state = overlay.kind === "timer" ? this.states.get(overlay.id) : undefined;
      if (!state || remainingMs(state, now) <= 0) continue;
      const seconds = adjustmentSeconds(overlay.timerAdjustments, event);
      if (seconds !== 0) this.store(overlay, adjust(state, seconds, now));
    }
  }

  // Completes the running countdowns that reached zero. Answers the ids that completed.
  tick(): string[] {
    const now = this.deps.now();
    const completed: string[] = [];
    for (const [id, state] of this.states) {
      if (!state.running || remainingMs(state, now) > 0) continue;
      const done = complete(now);
      this.states.set(id, done);
      completed.push(id);
      const overlay = this.deps.overlays().find((entry) => entry.id === id);
      if (overlay) this.finish(overlay, done, now);
    }
    return completed;
  }

  private finish(overlay: OverlayConfig, state: CountdownState, now: number): void {
    this.deps.publish({ type: "overlayTimer", ...timerEventFields(overlay, state, now) });
    if (overlay.timerCompletion === "sound" && overlay.timerSoundId !== "") this.deps.playSound(overlay.timerSoundId);
    if (overlay.timerCompletion === "action" && overlay.timerActionId !== "") {
      const name = this.deps.actingName();
      this.deps.runTriggeredActions(
        "timerFinished",
        { id: `timer-${overlay.id}-${now}`, type: "like", username: name, nickname: name, timestamp: now, test: false, message: `${overlay.title} finished.` },
        overlay.timerActionId,
      );
    }
  }
}
