// The live values of this window: the counters, the likes goals and the countdowns, wired to the
// host, the saved overlay list and the features that run actions and play sounds. The LIVE road
// hands its records in through `liveCounters` and the hooks register.ts fills.
import { inHost } from "../host/bridge";
import type { LiveCounters } from "../live/hooks";
import { liveStatus } from "../live/status";
import { username } from "../settings/username";
import { liveLikeTotal } from "./commands";
import { Countdowns, kTickMs } from "./countdowns";
import { overlayHook } from "./hooks";
import { Metrics } from "./metrics";
import { publishOverlayEvent } from "./overlay-event";
import { saveOverlays, savedOverlays } from "./store";

// The LIVE status's user name, else the saved handle, else "Gantrove".
function actingName(): string {
  return liveStatus().username || username() || "Gantrove";
}

export const metrics = new Metrics({
  overlays: savedOverlays,
  saveOverlays,
  publish: publishOverlayEvent,
  runTriggeredActions: (trigger, event, id) => overlayHook("runTriggeredActions")?.(trigger, event, id),
  now: () => Date.now(),
  actingName,
  formatNumber: (value) => value.toLocaleString(),
});

export const countdowns = new Countdowns({
  overlays: savedOverlays,
  publish: publishOverlayEvent,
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
  const handle = username() || liveStatus().username || "";
  void metrics.pollLikeTotal(handle, liveLikeTotal);
}

// The counters as the LIVE road drives them: it works out the room key and the like count.
export const liveCounters: LiveCounters = {
  likes: () => metrics.counts.likes,
  updateLikes: (roomKey, count) => metrics.likesUpdate(roomKey, count),
  countShare: () => metrics.countShare(),
  countFollow: () => metrics.countFollow(),
};
