// Merging an imported setting into what a profile already has. Lists join (items with an `id`
// matched by id, other items once per JSON text), objects merge shallowly, anything else is the
// file's value.
import type { FileSettingKey } from "./format";
import { isRecord, own, shallowMerge } from "./records";

// Lists whose merge must fit their bound: the import is refused rather than cut, since a cut would
// drop imported items silently and a longer list fails every later export of the profile.
export const kListBounds: Partial<Record<FileSettingKey, { max: number; things: string }>> = {
  "gantrove.automations": { max: 50, things: "actions" },
  "gantrove.overlays": { max: 10, things: "overlays" },
  "gantrove.tts-messages": { max: 20, things: "speech messages" },
  "gantrove.sound-alerts": { max: 500, things: "sound alerts" },
};
export const kLightingBound = { max: 16, things: "lighting devices" };

// Lists that are cut after merging: the newest history, the first gifts of the catalogue.
const kCutLists: Partial<Record<FileSettingKey, number>> = {
  "gantrove.events": 200,
  "gantrove.gift-catalog": 5000,
};
const kOtherListCap = 2000;

export function mergeLists(current: readonly unknown[], incoming: readonly unknown[]): unknown[] {
  const withIds: unknown[] = [];
  const place = new Map<string, number>();
  const others = new Map<string, unknown>();
  for (const item of [...current, ...incoming]) {
    const id = isRecord(item) ? own(item, "id") : undefined;
    if (typeof id === "string") {
      const at = place.get(id);
      if (at === undefined) {
        place.set(id, withIds.length);
        withIds.push(item);
      } else {
        withIds[at] = item;
      }
    } else {
      const text = JSON.stringify(item);
      if (!others.has(text)) others.set(text, item);
    }
  }
  return [...withIds, ...others.values()];
}

function timestampOf(item: unknown): number {
  const stamp = isRecord(item) ? own(item, "timestamp") : undefined;
  return typeof stamp === "number" && Number.isFinite(stamp) ? stamp : -Infinity;
}

// `current` is undefined when the profile has no readable value.
export function mergeSetting(key: FileSettingKey, current: unknown, incoming: unknown): unknown {
  if (Array.isArray(current) && Array.isArray(incoming)) {
    let merged = mergeLists(current, incoming);
    if (key === "gantrove.events") merged = merged.sort((a, b) => timestampOf(b) - timestampOf(a) || 0);
    if (kListBounds[key] || key === "gantrove.lights" || key === "gantrove.home-assistant.lights") return merged;
    return merged.slice(0, kCutLists[key] ?? kOtherListCap);
  }
  if (isRecord(current) && isRecord(incoming)) return shallowMerge(current, incoming);
  return incoming;
}
