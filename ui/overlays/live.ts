// The live values of this window: the counters, the likes goals and the countdowns, wired to the
// host, the saved overlay list and the features that run actions and play sounds. The LIVE
// pipeline hands its events in through the functions at the end.
import { inHost } from "../host/bridge";
import { username } from "../settings/username";
import { liveLikeTotal, publishDirect } from "./commands";
import type { CountedEvent } from "./countdown";
import { Countdowns, kTickMs } from "./countdowns";
import { overlayHook } from "./hooks";
import { Metrics } from "./metrics";
import { saveOverlays, savedOverlays } from "./store";

export const kLikeTotalPollMs = 30_000;

// The kinds published here are labelled with their own type.
export function publish(event: Record<string, unknown>): void {
  const common = overlayHook("publishOverlayEvent");
  if (common) return common(event);
  if (inHost()) publishDirect({ ...event, eventLabel: event.type }).catch(() => {});
}

// The LIVE status's user name, else the saved handle, else "Gantrove".
function actingName(): string {
  return overlayHook("liveStatus")?.().username || username() || "Gantrove";
}

export const metrics = new Metrics({
  overlays: savedOverlays,
  saveOverlays,
  publish,
  runTriggeredActions: (trigger, event, id) => overlayHook("runTriggeredActions")?.(trigger, event, id),
  now: () => Date.now(),
  actingName,
  formatNumber: (value) => value.toLocaleString(),
});

export const countdowns = new Countdowns({
  overlays: savedOverlays,
  publish,
  playSound: (id) => overlayHook("playSound")?.(id, 1),
  runTriggeredActions: (trigger, event, id) => overlayHook("runTriggeredActions")?.(trigger, event, id),
  now: () => Date.now(),
  actingName,
});

// Called after each tick with the countdowns that completed (the Overlays page redraws).
let tickWatcher: ((completed: string[]) => void) | undefined;
export function watchTicks(watcher: ((completed: string[]) => void) | undefined): void {
  tickWatcher = watcher;
}

let ticking = false;

// From the moment the script loads, in every window.
export function startCountdownTick(): void {
  if (ticking) return;
  ticking = true;
  window.setInterval(() => tickWatcher?.(countdowns.tick()), kTickMs);
}

// The like total of the saved handle (else the LIVE status's user name), desktop app only.
export function pollLikeTotal(): void {
  if (!inHost()) return;
  const handle = username() || overlayHook("liveStatus")?.().username || "";
  void metrics.pollLikeTotal(handle, liveLikeTotal);
}

let polling = false;

// Main window: once the LIVE listeners are in place, then every 30 s.
export function startLikeTotalPoll(): void {
  if (polling) return;
  polling = true;
  pollLikeTotal();
  window.setInterval(pollLikeTotal, kLikeTotalPollMs);
}

// ---- What the LIVE pipeline hands in --------------------------------------------------------------

// The LIVE event record's fields that counters read.
export interface LikeEvent {
  type: string;
  quantity?: number | null;
  totalLikes?: number | null;
}

// Every like event: the room is the LIVE status's room id, else its user name, else the saved
// handle; the count is the room's total when given, else the counter plus the burst.
export function handleLike(event: LikeEvent): void {
  const status = overlayHook("liveStatus")?.();
  const room = status?.roomId || status?.username || username();
  const burst = typeof event.quantity === "number" ? event.quantity : 1;
  const count = typeof event.totalLikes === "number" ? event.totalLikes : metrics.counts.likes + burst;
  metrics.likesUpdate(room, count);
}

export function handleShare(): void {
  metrics.countShare();
}

export function handleFollow(): void {
  metrics.countFollow();
}

export function handleConnectionReset(): void {
  metrics.connectionReset();
}

export function handleCountdownEvent(event: CountedEvent): void {
  countdowns.adjustForEvent(event);
}
