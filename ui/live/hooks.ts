// The points where other features take part in the LIVE road. Each is filled once, from the
// feature's register.ts, with `registerLiveHook`; the pipeline calls what is filled, in its own
// fixed order, and skips what is not. A hook that throws (or rejects) is passed over: one
// feature's failure never costs the history, the counters or the overlay event of a record.
import type { LiveEventRecord, LiveStatus } from "./record";

export interface LiveCounters {
  // The like counter as it stands.
  likes(): number;
  // The likes update with the room key (status room id, else status user name, else the saved
  // handle) and the new like count (the record's total, else the counter plus its quantity).
  updateLikes(roomKey: string, count: number): void;
  // Each adds 1, whatever the record's quantity, and publishes the counters.
  countShare(): void;
  countFollow(): void;
}

export interface SoundAlerts {
  // Whether the sound library's load has run in this window (a failed load counts as run).
  libraryLoaded(): boolean;
  // Loads the library once per run; later calls share the first load.
  loadLibrary(): Promise<unknown>;
  // Runs after the dispatch was the first to load the library: stores the profile's alerts built
  // from the older sound assignments when it has none stored.
  storeConvertedAlerts(): void;
  // Starts every alert that matches the record, in list order, without waiting for them.
  playAlerts(record: LiveEventRecord): void;
}

// One configured gift trigger, as the gift trigger health lists it.
export interface GiftUse {
  giftId: string;
  // The sound's or the action's name as shown ("Sound alert", "Untitled action" when none).
  name: string;
  // "sound:<alert id>" or "action:<action id>".
  target: string;
}

export interface GiftTriggerSource {
  // Every non-empty gift id the feature's settings name (kept when a refresh drops the gift).
  configuredGiftIds(): Iterable<string>;
  // The uses shown by the gift trigger health: sound alerts with trigger "gift" and a gift id;
  // actions with trigger "gift", a gift id and the match "exact_gift".
  uses(): GiftUse[];
  // Makes the item with this id the one its page opens with (the actions page selects it).
  select?(id: string): void;
}

export interface LiveHooks {
  // Ranks viewers by activity and may queue a comment for speech.
  "speech-intake": (record: LiveEventRecord) => void;
  // A new connection: clears the viewer activity ranking and per-viewer speech cooldowns.
  "speech-reset": () => void;
  counters: LiveCounters;
  // The countdown adjustment for one record.
  countdowns: (record: LiveEventRecord) => void;
  // A new connection: shares and followers back to 0, likes kept, the counters published.
  "connection-reset": () => void;
  // The like-total look-up: at start-up once the listeners are in place, then every 30 s, and
  // after the Home page saved the handle.
  "like-total-poll": () => void;
  // The state or user name changed inside the host: the account's presence update when a user
  // is signed in (the account decides), connected exactly when the state is "connected".
  presence: (connected: boolean) => unknown;
  // Every status applied: the account page's LIVE line.
  "account-live-line": (status: Readonly<LiveStatus>) => void;
  "sound-alerts": SoundAlerts;
  // The actions for one record (runActionsForEvent); the dispatch awaits it.
  actions: (record: LiveEventRecord) => Promise<void>;
  // Gift triggers of the sound alerts and of the saved actions, in this order in the health panel.
  "sound-gifts": GiftTriggerSource;
  "action-gifts": GiftTriggerSource;
}

export type LiveHookName = keyof LiveHooks;

// Every hand-off point, once. The compiler holds this table to `LiveHooks` both ways (a point
// missing here or named here but not declared above does not build), so the assembled program
// can be checked for points nobody fills.
const kDeclaredHooks: Record<LiveHookName, true> = {
  "speech-intake": true,
  "speech-reset": true,
  counters: true,
  countdowns: true,
  "connection-reset": true,
  "like-total-poll": true,
  presence: true,
  "account-live-line": true,
  "sound-alerts": true,
  actions: true,
  "sound-gifts": true,
  "action-gifts": true,
};
export const kLiveHookNames = Object.keys(kDeclaredHooks) as readonly LiveHookName[];

const hooks = new Map<LiveHookName, unknown>();

export function registerLiveHook<K extends LiveHookName>(name: K, hook: LiveHooks[K]): void {
  hooks.set(name, hook);
}

export function liveHook<K extends LiveHookName>(name: K): LiveHooks[K] | undefined {
  return hooks.get(name) as LiveHooks[K] | undefined;
}

// Runs a hook's call, passing over a throw and a rejection.
export function quietly(call: () => unknown): void {
  try {
    const result = call();
    if (result instanceof Promise) result.catch(() => {});
  } catch {
    // passed over: see above
  }
}

export function giftTriggerSources(): GiftTriggerSource[] {
  const sources = [liveHook("sound-gifts"), liveHook("action-gifts")];
  return sources.filter((source): source is GiftTriggerSource => source !== undefined);
}
