// Countdown maths: the state of one countdown overlay and what each control, LIVE event and tick
// does to it. Pure functions of the state, the overlay's settings and the time; the countdowns
// module keeps the states and publishes.
import type { OverlayConfig, TimerAdjustments } from "./records";

export const kMaxCountdownMs = 86_400_000;

export interface CountdownState {
  remainingMs: number;
  running: boolean;
  // When the countdown reaches zero (milliseconds since 1970); 0 when not running.
  deadlineAt: number;
  // When it last reached zero; absent when it has not.
  completedAt?: number;
}

// The fields of a LIVE event that change a countdown (the LIVE event record has them all).
export interface CountedEvent {
  type: string;
  quantity?: number | null;
  giftCoins?: number | null;
  giftId?: string | null;
  isSuperFan?: boolean | null;
}

// A countdown never started: its whole length, stopped.
export function idleState(overlay: Pick<OverlayConfig, "durationSeconds">): CountdownState {
  return { remainingMs: overlay.durationSeconds * 1000, running: false, deadlineAt: 0 };
}

export function remainingMs(state: CountdownState, now: number): number {
  return state.running ? Math.max(0, state.deadlineAt - now) : state.remainingMs;
}

export function startOrResume(state: CountdownState, overlay: Pick<OverlayConfig, "durationSeconds">, now: number): CountdownState {
  const left = remainingMs(state, now);
  const remaining = left > 0 ? left : overlay.durationSeconds * 1000;
  return { remainingMs: remaining, running: true, deadlineAt: now + remaining };
}

export function pause(state: CountdownState, now: number): CountdownState {
  if (!state.running) return state;
  return withCompletion({ remainingMs: remainingMs(state, now), running: false, deadlineAt: 0 }, state.completedAt);
}

export function reset(overlay: Pick<OverlayConfig, "durationSeconds">): CountdownState {
  return idleState(overlay);
}

function withCompletion(state: CountdownState, completedAt: number | undefined): CountdownState {
  return completedAt === undefined ? state : { ...state, completedAt };
}

// Which of Start, Resume and Pause the page offers.
export function offeredControl(state: CountdownState, overlay: Pick<OverlayConfig, "durationSeconds">, now: number): "pause" | "resume" | "start" {
  if (state.running) return "pause";
  const left = remainingMs(state, now);
  return left > 0 && left < overlay.durationSeconds * 1000 ? "resume" : "start";
}

// Seconds one LIVE event adds (or, negative, takes away).
export function adjustmentSeconds(adjustments: TimerAdjustments, event: CountedEvent): number {
  const quantity = typeof event.quantity === "number" && Number.isFinite(event.quantity) ? event.quantity : 1;
  const gifts = event.type === "gift" ? quantity : 0;
  let seconds = 0;
  if (event.type === "follow") seconds += adjustments.follow;
  if (event.type === "like") seconds += adjustments.like * quantity;
  if (event.type === "share") seconds += adjustments.share * quantity;
  if (event.type === "gift") {
    const coins = typeof event.giftCoins === "number" && Number.isFinite(event.giftCoins) ? event.giftCoins : 0;
    seconds += adjustments.giftCoin * coins * gifts;
    if (adjustments.giftId !== "" && event.giftId === adjustments.giftId) seconds += adjustments.gift * gifts;
  }
  if (event.isSuperFan === true) seconds += adjustments.superFan;
  return seconds;
}

// The state after `seconds` more (or less) time; a running countdown keeps running towards its
// new deadline, and one with time left is no longer complete.
export function adjust(state: CountdownState, seconds: number, now: number): CountdownState {
  const remaining = Math.min(kMaxCountdownMs, Math.max(0, remainingMs(state, now) + seconds * 1000));
  const next: CountdownState = { remainingMs: remaining, running: state.running, deadlineAt: state.running ? now + remaining : state.deadlineAt };
  return remaining > 0 ? next : withCompletion(next, state.completedAt);
}

// A running countdown that has reached zero completes now.
export function complete(now: number): CountdownState {
  return { remainingMs: 0, running: false, deadlineAt: 0, completedAt: now };
}

// The "overlayTimer" event's fields for an overlay and its state.
export function timerEventFields(overlay: OverlayConfig, state: CountdownState, now: number) {
  return {
    overlayId: overlay.id,
    title: overlay.title,
    remainingMs: remainingMs(state, now),
    running: state.running,
    deadlineAt: state.deadlineAt,
    completedAt: state.completedAt ?? 0,
    completion: overlay.timerCompletion,
    effectDurationSeconds: overlay.timerEffectSeconds,
  };
}
