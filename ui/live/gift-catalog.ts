// The active profile's saved gift catalogue, the last downloaded catalogue and the refresh that
// merges one into the other; learning gifts seen LIVE; offering gifts to an open gift list.
import { errorMessage, inHost, invoke } from "../host/bridge";
import { readSetting, writeSetting } from "../settings/store";
import { showToast } from "../shell/toast";
import { giftTriggerSources } from "./hooks";
import {
  checkGiftCatalog,
  learnInto,
  mergeCatalog,
  parseSavedGifts,
  parseVerifiedIds,
  refillIndex,
  type GiftCatalog,
  type SavedGift,
  type TikTokGift,
} from "./gifts";
import type { LiveEventRecord } from "./record";
import { WriteBehind } from "./write-behind";

declare module "../host/commands" {
  interface Commands {
    get_gift_catalog: { args: { forceRefresh: boolean }; result: GiftCatalog };
  }
}

export const kGiftCatalogKey = "gantrove.gift-catalog";
export const kVerifiedIdsKey = "gantrove.gift-catalog-verified-ids";
// Gifts learned LIVE are stored at most this often (a failed write is passed over).
export const kCatalogWriteMs = 1000;

// The active profile's catalogue and verified ids.
let saved: SavedGift[] = [];
const index = new Map<string, SavedGift>();
let verifiedIds: string[] = [];
const writes = new WriteBehind(kGiftCatalogKey, kCatalogWriteMs, () => JSON.stringify(saved));

// The window's run: the last download that passed the checks, the request non-forced callers
// share, and the state of the refreshes.
let downloaded = new Map<number, TikTokGift>();
let shared: Promise<GiftCatalog> | undefined;

export interface RefreshState {
  refreshing: boolean;
  // Set only by a refresh that got a verified answer; cleared when a refresh starts.
  verified: boolean;
  // Empty, or a sentence about the last refresh.
  status: string;
}
const refresh: RefreshState = { refreshing: false, verified: false, status: "" };

export function refreshState(): Readonly<RefreshState> {
  return refresh;
}

// ---- Listeners of changes (the health panel) --------------------------------------------------

const changeListeners: (() => void)[] = [];

export function onCatalogChange(listener: () => void): void {
  changeListeners.push(listener);
}

function changed(): void {
  for (const listener of changeListeners) listener();
}

// ---- The saved catalogue ----------------------------------------------------------------------

// When the script loads and on every profile switch (gifts the profile before learned are
// stored first).
export function loadGiftCatalog(): void {
  flushGiftCatalog();
  saved = parseSavedGifts(readSetting(kGiftCatalogKey));
  refillIndex(index, saved);
  verifiedIds = parseVerifiedIds(readSetting(kVerifiedIdsKey));
}

export function savedGifts(): readonly SavedGift[] {
  return saved;
}

export function savedGift(id: string): SavedGift | undefined {
  return index.get(id);
}

// The downloaded gift with the same numeric id.
export function downloadedGift(id: string): TikTokGift | undefined {
  return downloaded.get(Number(id));
}

// Stores learned gifts that are still waiting (before a profile switch, when the page goes away).
export function flushGiftCatalog(): void {
  writes.flush();
}

// ---- Downloading ------------------------------------------------------------------------------

function accept(answer: GiftCatalog): GiftCatalog {
  const failure = checkGiftCatalog(answer);
  if (failure) throw new Error(failure);
  downloaded = new Map(answer.gifts.map((gift) => [gift.id, gift]));
  return answer;
}

// Asks the host for the catalogue and checks the answer. Calls that are not forced share the
// request in flight; a forced call starts a new one, which then becomes the shared one.
export function fetchGiftCatalog(force = false): Promise<GiftCatalog> {
  if (!force && shared) return shared;
  const request = invoke("get_gift_catalog", { forceRefresh: force }).then(accept);
  shared = request;
  const clear = () => {
    if (shared === request) shared = undefined;
  };
  request.then(clear, clear);
  return request;
}

// ---- Refreshing -------------------------------------------------------------------------------

function configuredGiftIds(): Set<string> {
  const ids = new Set<string>();
  for (const source of giftTriggerSources())
    for (const id of source.configuredGiftIds()) if (id !== "") ids.add(id);
  return ids;
}

function showRefreshButton(busy: boolean): void {
  const button = document.getElementById("refresh-gift-catalog") as HTMLButtonElement | null;
  if (!button) return;
  button.disabled = busy;
  button.textContent = busy ? "Refreshing…" : "Refresh catalog";
}

function merge(catalog: GiftCatalog, force: boolean): void {
  const verified = catalog.verified === true;
  const previousVerified = new Set(verifiedIds);
  if (verified) {
    refresh.verified = true;
    verifiedIds = catalog.gifts.map((gift) => String(gift.id));
    try {
      writeSetting(kVerifiedIdsKey, JSON.stringify(verifiedIds));
    } catch {
      showToast("Catalog checked, but its verification could not be saved on this device.");
    }
  }
  saved = mergeCatalog({ saved, catalog, previousVerified, configured: configuredGiftIds() });
  refillIndex(index, saved);
  if (!writes.writeNow()) showToast("Catalog loaded, but could not save the local gift cache.");
  offerGiftsToOpenLists();
  changed();
  refresh.status = verified ? "" : "Showing the saved catalog; gift availability could not be checked online.";
  if (force)
    showToast(
      verified
        ? `Gift catalog refreshed · ${catalog.count} gifts checked.`
        : "Showing the saved catalog; current gift availability could not be verified.",
    );
}

// Merges a fresh answer into the saved catalogue. A failure keeps the saved catalogue and
// becomes the status text (and, when forced, a toast).
export async function refreshGiftCatalog(force = false): Promise<void> {
  if (!inHost()) {
    if (force) showToast("Gift catalog refresh is available in the Gantrove desktop app.");
    return;
  }
  refresh.refreshing = true;
  refresh.verified = false;
  changed();
  if (force) showRefreshButton(true);
  try {
    merge(await fetchGiftCatalog(force), force);
  } catch (error) {
    refresh.status = errorMessage(error) || "Could not refresh the gift catalog.";
    if (force) showToast(refresh.status);
  } finally {
    refresh.refreshing = false;
    if (force) showRefreshButton(false);
    changed();
  }
}

// ---- Learning ---------------------------------------------------------------------------------

// A real gift record with an id and a name updates or adds its entry, stored at once or shortly
// after; answers true when the gift was new. A failed write is passed over (memory keeps it).
export function learnGift(record: LiveEventRecord): boolean {
  const learned = learnInto(saved, index, record);
  if (learned === null) return false;
  writes.request();
  changed();
  return learned;
}

// ---- Open gift lists --------------------------------------------------------------------------

// Adds the record's gift (a record with a gift id and name), else every saved gift, to the
// overlay editor's gift filter when it is on screen: each gift it does not show yet becomes an
// unchecked choice. Names go in as text.
export function offerGiftsToOpenLists(record?: LiveEventRecord): void {
  const picker = document.querySelector(".overlay-gift-picker");
  if (!picker) return;
  const gifts =
    record?.giftId && record.giftName
      ? [{ id: record.giftId, name: record.giftName }]
      : saved.map(({ id, name }) => ({ id, name }));
  const list = picker.querySelector(".overlay-gift-list") ?? picker;
  const shown = new Set(
    Array.from(picker.querySelectorAll("[data-overlay-gift]"), (e) => e.getAttribute("data-overlay-gift")),
  );
  for (const gift of gifts) {
    if (shown.has(gift.id)) continue;
    shown.add(gift.id);
    picker.querySelector("small")?.remove();
    const choice = document.createElement("label");
    choice.className = "overlay-gift-choice";
    const box = document.createElement("input");
    box.type = "checkbox";
    box.setAttribute("data-overlay-gift", gift.id);
    choice.append(box, document.createTextNode(gift.name));
    list.append(choice);
  }
}
