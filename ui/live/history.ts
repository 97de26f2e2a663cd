// The saved event history of the active profile (newest first, at most 200) and its type filter.
import { readSetting, writeSetting } from "../settings/store";
import { showToast } from "../shell/toast";
import { isEventType, isGiftId, isTime, kEventTypes, type LiveEventRecord, type LiveEventType } from "./record";
import { WriteBehind } from "./write-behind";
import { storedList } from "../settings/storage";

export const kHistoryKey = "gantrove.events";
export const kEventFilterKey = "gantrove.event-filter";
export const kMaxHistory = 200;
// LIVE records are stored at most this often; a quiet stream stores each one at once.
export const kHistoryWriteMs = 250;

// Entries read back from storage: the checked fields are as in a record; fields the reader does
// not check are carried as they were stored.
export type HistoryEntry = LiveEventRecord;

let history: HistoryEntry[] = [];

function notSaved(): void {
  showToast("Event history could not be saved on this device.");
}

const writes = new WriteBehind(kHistoryKey, kHistoryWriteMs, () => JSON.stringify(history), notSaved);

export function eventHistory(): readonly HistoryEntry[] {
  return history;
}

function optionalText(entry: Record<string, unknown>, key: string): boolean {
  return entry[key] === undefined || typeof entry[key] === "string";
}

function isHistoryEntry(value: unknown): value is HistoryEntry {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return false;
  const e = value as Record<string, unknown>;
  return (
    isEventType(e.type) &&
    typeof e.id === "string" &&
    typeof e.username === "string" &&
    isTime(e.timestamp) &&
    typeof e.test === "boolean" &&
    optionalText(e, "message") &&
    optionalText(e, "giftName") &&
    optionalText(e, "avatarUrl") &&
    (e.giftId === undefined || isGiftId(e.giftId)) &&
    (e.quantity === undefined || (typeof e.quantity === "number" && Number.isFinite(e.quantity)))
  );
}

// The stored history as used (at most 200 entries), and how many entries were valid.
export function parseHistory(text: string | null): { entries: HistoryEntry[]; valid: number } {
  const kept = storedList(text).filter(isHistoryEntry);
  return { entries: kept.slice(0, kMaxHistory), valid: kept.length };
}

// The sidebar's event counter follows every change of the history.
export function showEventCount(): void {
  const counter = document.getElementById("event-count");
  if (counter) counter.textContent = String(history.length);
}

// When the script loads and on every profile switch (a change of the profile before is stored
// first). A stored list with more than 200 valid entries is written back cut (a failed write
// changes nothing).
export function loadHistory(): void {
  flushHistory();
  const { entries, valid } = parseHistory(readSetting(kHistoryKey));
  history = entries;
  if (valid > kMaxHistory) {
    try {
      writeSetting(kHistoryKey, JSON.stringify(history));
    } catch {
      // ignored: the next save writes the cut list
    }
  }
  showEventCount();
}

// Writes the whole history now; on failure tells the user and answers false (memory keeps it).
export function saveEventHistory(): boolean {
  if (writes.writeNow()) return true;
  notSaved();
  return false;
}

// Stores a change that is still waiting (before a profile switch, when the page goes away).
export function flushHistory(): void {
  if (!writes.flush()) notSaved();
}

function putFirst(record: HistoryEntry): void {
  history.unshift(record);
  if (history.length > kMaxHistory) history.length = kMaxHistory;
  showEventCount();
}

// A LIVE record: first in the history, which is cut to 200 and stored at once or shortly after.
export function recordInHistory(record: HistoryEntry): void {
  putFirst(record);
  writes.request();
}

// A local entry: first in the history, which is saved now; answers whether it was saved.
export function addToHistory(record: HistoryEntry): boolean {
  putFirst(record);
  return saveEventHistory();
}

export function clearHistory(): boolean {
  history = [];
  showEventCount();
  return saveEventHistory();
}

// ---- The type filter ----------------------------------------------------------------------------

export type EventFilter = "all" | LiveEventType;

export function readEventFilter(): EventFilter {
  const stored = readSetting(kEventFilterKey);
  return isEventType(stored) ? stored : "all";
}

// Answers whether the choice was saved; the list follows the choice either way.
export function saveEventFilter(filter: EventFilter): boolean {
  try {
    writeSetting(kEventFilterKey, filter);
    return true;
  } catch {
    showToast("Event filter could not be saved on this device.");
    return false;
  }
}

export function parseEventFilter(value: string): EventFilter {
  return (kEventTypes as readonly string[]).includes(value) ? (value as LiveEventType) : "all";
}

// ---- Reading the history --------------------------------------------------------------------

// Entries whose type passes the filter and whose type, user name, message and gift name, joined
// by spaces and lower-cased, hold the trimmed, lower-cased search text; in history order.
export function filterHistory(entries: readonly HistoryEntry[], filter: EventFilter, search: string): HistoryEntry[] {
  const q = search.trim().toLowerCase();
  return entries.filter(
    (e) =>
      (filter === "all" || e.type === filter) &&
      (q === "" || [e.type, e.username, e.message ?? "", e.giftName ?? ""].join(" ").toLowerCase().includes(q)),
  );
}

export interface HistoryStats {
  total: number;
  follows: number;
  gifts: number;
  likes: number;
}

export function historyStats(entries: readonly HistoryEntry[]): HistoryStats {
  const stats = { total: entries.length, follows: 0, gifts: 0, likes: 0 };
  for (const e of entries) {
    if (e.type === "follow") stats.follows++;
    else if (e.type === "gift") stats.gifts++;
    else if (e.type === "like") stats.likes += e.quantity ?? 1;
  }
  return stats;
}

