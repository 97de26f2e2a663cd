// The road of every LIVE event in the main window: the subscription, the record, the hand-offs in
// their fixed order, and the dispatch to overlays, sound alerts and actions.
//
// From the listener to the publish call there is no wait: each record reaches the catalogue,
// speech, the counters, the history and the overlays in arrival order, while the actions of
// earlier records may still be running.
import { emit, inHost, invoke, listen } from "../host/bridge";
import { liveOverlayEvent, publishOverlayEvent } from "../overlays/overlay-event";
import { username as savedHandle } from "../settings/username";
import { currentView } from "../shell/navigation";
import { showToast } from "../shell/toast";
import { drawNextFrame } from "./frame";
import { downloadedGift, learnGift, offerGiftsToOpenLists, savedGift } from "./gift-catalog";
import { recordInHistory } from "./history";
import { refreshHomeActivity } from "./home-page";
import { liveHook, quietly } from "./hooks";
import { refreshEventFeed } from "./live-page";
import { kMaxGiftCoins, normaliseLiveEvent, readLiveStatus, type LiveEventRecord } from "./record";
import { applyLiveStatus, kLiveView, liveStatus } from "./status";

export const kLikeTotalPollMs = 30_000;

function runLikeTotalPoll(): void {
  quietly(() => liveHook("like-total-poll")?.());
}

// Once per main window, inside the host: both listeners, then the current status, then the
// like-total look-up at once and every 30 s.
export async function subscribeLive(): Promise<void> {
  if (!inHost()) return;
  await Promise.allSettled([
    listen<unknown>("live-status", (payload) => {
      const status = readLiveStatus(payload);
      if (status) applyLiveStatus(status);
    }),
    listen<unknown>("live-event", (payload) => {
      ingestLiveEvent(payload).catch(() => {});
    }),
  ]);
  try {
    const status = readLiveStatus(await invoke("live_connection_status"));
    if (status) applyLiveStatus(status);
  } catch {
    // The initial status stays.
  }
  runLikeTotalPoll();
  setInterval(runLikeTotalPoll, kLikeTotalPollMs);
}

// The coins of the saved catalogue entry (else, on the second chance, of the downloaded one),
// for a gift record that has an id and no coins.
function fillCoins(record: LiveEventRecord, fromDownload: boolean): void {
  if (record.type !== "gift" || !record.giftId || record.giftCoins !== undefined) return;
  const coins = savedGift(record.giftId)?.coins ?? (fromDownload ? downloadedGift(record.giftId)?.coins : undefined);
  if (coins !== undefined && coins <= kMaxGiftCoins) record.giftCoins = coins;
}

function learn(record: LiveEventRecord): void {
  if (!learnGift(record)) return;
  offerGiftsToOpenLists(record);
  showToast(`New TikTok gift detected: ${record.giftName} added to the gift catalog.`);
}

// The room a like belongs to: the status room id, else the status user name, else the saved
// handle.
function roomKey(): string {
  const status = liveStatus();
  return status.roomId || status.username || savedHandle();
}

function count(record: LiveEventRecord): void {
  const counters = liveHook("counters");
  if (!counters) return;
  quietly(() => {
    if (record.type === "like") counters.updateLikes(roomKey(), record.totalLikes ?? counters.likes() + (record.quantity ?? 1));
    else if (record.type === "share") counters.countShare();
    else if (record.type === "follow") counters.countFollow();
  });
}

function refreshScreens(): void {
  const view = currentView();
  if (view === kLiveView) drawNextFrame("event-feed", refreshEventFeed);
  else if (view === "Home") drawNextFrame("home-activity", refreshHomeActivity);
}

// Hand-offs 1 to 8, without a wait.
function handOff(record: LiveEventRecord): void {
  fillCoins(record, false);
  if (inHost()) emit("game-live-event", record).catch(() => {});
  learn(record);
  quietly(() => liveHook("speech-intake")?.(record));
  count(record);
  quietly(() => liveHook("countdowns")?.(record));
  recordInHistory(record);
  refreshScreens();
}

// One "live-event": the record, its hand-offs and its dispatch. Answers when the record's actions
// have finished; a payload that is not an event is dropped without a trace.
export async function ingestLiveEvent(payload: unknown): Promise<void> {
  const record = normaliseLiveEvent(payload, Date.now());
  if (!record) return;
  handOff(record);
  await dispatchLiveEvent(record);
}

// The last hand-off: the overlay event first, then (after the sound library's first load) the
// sound alerts, without waiting for them, and the actions, awaited.
export async function dispatchLiveEvent(record: LiveEventRecord): Promise<void> {
  publishOverlayEvent(liveOverlayEvent(record));
  const sounds = liveHook("sound-alerts");
  if (sounds && !sounds.libraryLoaded()) {
    try {
      await sounds.loadLibrary();
    } catch {
      // A failed load counts as an empty library.
    }
    quietly(() => sounds.storeConvertedAlerts());
  }
  fillCoins(record, true);
  if (sounds) quietly(() => sounds.playAlerts(record));
  const actions = liveHook("actions");
  if (actions) await actions(record);
}
