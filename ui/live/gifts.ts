// The gift catalogue's pure rules: reading the saved catalogue and the verified ids, checking a
// downloaded catalogue, merging it into the saved one, and learning a gift seen LIVE.
import { isGiftId, type LiveEventRecord } from "./record";
import { storedList } from "../settings/storage";

// One gift of "get_gift_catalog".
export interface TikTokGift {
  id: number;
  name: string;
  coins: number;
  icon: string;
}

export interface GiftCatalog {
  updated_at: string;
  count: number;
  gifts: TikTokGift[];
  // True only when this very call downloaded and validated it.
  verified?: boolean;
}

// One entry of the saved catalogue. Fields the reader does not know are kept as stored.
export interface SavedGift {
  id: string;
  name: string;
  coins: number;
  icon: string;
  // Milliseconds since 1970 of the last LIVE sighting; 0 when never seen.
  lastSeen: number;
  confirmedRemoved: boolean;
}

export const kMaxSavedGifts = 5000;
export const kMaxSavedGiftName = 120;

function isIcon(value: unknown): value is string {
  // An empty icon is the default a gift without one is stored with.
  return typeof value === "string" && (value === "" || value.startsWith("https://"));
}

function readSavedGift(value: unknown): SavedGift | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const g = value as Record<string, unknown>;
  const valid =
    isGiftId(g.id) &&
    typeof g.name === "string" &&
    g.name.trim() !== "" &&
    g.name.length <= kMaxSavedGiftName &&
    (g.coins === undefined || (Number.isSafeInteger(g.coins) && (g.coins as number) >= 0)) &&
    (g.icon === undefined || isIcon(g.icon)) &&
    typeof g.lastSeen === "number" &&
    Number.isFinite(g.lastSeen) &&
    (g.confirmedRemoved === undefined || typeof g.confirmedRemoved === "boolean");
  if (!valid) return null;
  return {
    ...g,
    id: g.id as string,
    name: g.name as string,
    coins: (g.coins as number | undefined) ?? 0,
    icon: (g.icon as string | undefined) ?? "",
    lastSeen: g.lastSeen as number,
    confirmedRemoved: g.confirmedRemoved === true,
  };
}

// The saved catalogue as stored: the valid entries in stored order, at most 5,000.
export function parseSavedGifts(text: string | null): SavedGift[] {
  const gifts: SavedGift[] = [];
  for (const value of storedList(text)) {
    const gift = readSavedGift(value);
    if (gift) gifts.push(gift);
    if (gifts.length === kMaxSavedGifts) break;
  }
  return gifts;
}

export function parseVerifiedIds(text: string | null): string[] {
  return storedList(text).filter(isGiftId);
}

// ---- A downloaded catalogue -------------------------------------------------------------------

export const kInvalidResponse = "Gift catalog response is invalid.";
export const kInvalidGift = "Gift catalog contains invalid gift data.";
export const kDuplicateGift = "Gift catalog contains duplicate gift IDs.";

function isTikTokGift(value: unknown): value is TikTokGift {
  if (typeof value !== "object" || value === null) return false;
  const g = value as Record<string, unknown>;
  return (
    Number.isSafeInteger(g.id) &&
    (g.id as number) > 0 &&
    typeof g.name === "string" &&
    g.name.trim() !== "" &&
    Number.isSafeInteger(g.coins) &&
    (g.coins as number) >= 0 &&
    isIcon(g.icon)
  );
}

// The three checks, in order: the answer's sentence, or null when it passes.
export function checkGiftCatalog(answer: unknown): string | null {
  if (typeof answer !== "object" || answer === null) return kInvalidResponse;
  const { gifts, count } = answer as Record<string, unknown>;
  if (!Array.isArray(gifts) || gifts.length !== count) return kInvalidResponse;
  if (!gifts.every(isTikTokGift)) return kInvalidGift;
  if (new Set(gifts.map((g) => g.id)).size !== gifts.length) return kDuplicateGift;
  return null;
}

export interface MergeInput {
  // The saved catalogue before the refresh.
  saved: readonly SavedGift[];
  catalog: GiftCatalog;
  // The verified ids before this refresh replaced them.
  previousVerified: ReadonlySet<string>;
  // Gift ids that sound alerts or actions name.
  configured: ReadonlySet<string>;
}

// The saved catalogue after a refresh: the downloaded gifts in the answer's order (each keeping
// its last sighting), then, in their old order, the old entries the answer lacks that were seen
// LIVE, are configured, or are confirmed removed (a verified answer confirms the removal of an
// id the previous verified download held). Others are dropped. At most 5,000.
export function mergeCatalog({ saved, catalog, previousVerified, configured }: MergeInput): SavedGift[] {
  const old = new Map(saved.map((g) => [g.id, g]));
  const merged: SavedGift[] = catalog.gifts.map((g) => {
    const id = String(g.id);
    return { id, name: g.name, coins: g.coins, icon: g.icon, lastSeen: old.get(id)?.lastSeen ?? 0, confirmedRemoved: false };
  });
  const listed = new Set(merged.map((g) => g.id));
  for (const entry of saved) {
    if (listed.has(entry.id)) continue;
    const confirmedRemoved = entry.confirmedRemoved || (catalog.verified === true && previousVerified.has(entry.id));
    if (entry.lastSeen !== 0 || configured.has(entry.id) || confirmedRemoved) merged.push({ ...entry, confirmedRemoved });
  }
  return merged.slice(0, kMaxSavedGifts);
}

// Learning a gift seen LIVE: a known id takes the record's name and time and is no longer
// counted as removed; an unknown one goes first with the record's coins, else 0. Only a gift
// record of a real event with an id and a name counts. Changes `saved` in place; answers
// whether the gift was new, or null when the record does not count.
export function learnInto(saved: SavedGift[], index: Map<string, SavedGift>, record: LiveEventRecord): boolean | null {
  if (record.type !== "gift" || record.test || !record.giftId || !record.giftName) return null;
  const known = index.get(record.giftId);
  if (known) {
    known.name = record.giftName;
    known.lastSeen = record.timestamp;
    known.confirmedRemoved = false;
    return false;
  }
  const entry: SavedGift = {
    id: record.giftId,
    name: record.giftName,
    coins: record.giftCoins ?? 0,
    icon: "",
    lastSeen: record.timestamp,
    confirmedRemoved: false,
  };
  saved.unshift(entry);
  index.set(entry.id, entry);
  if (saved.length > kMaxSavedGifts) {
    saved.length = kMaxSavedGifts;
    refillIndex(index, saved);
  }
  return true;
}

// The entry of each id; the first one wins when a stored list holds an id twice.
export function refillIndex(index: Map<string, SavedGift>, saved: readonly SavedGift[]): Map<string, SavedGift> {
  index.clear();
  for (const gift of saved) if (!index.has(gift.id)) index.set(gift.id, gift);
  return index;
}
