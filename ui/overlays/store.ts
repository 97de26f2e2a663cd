// The active profile's saved overlay list. The Overlays page edits a copy of it; goals change
// their state in it directly and save it.
import { readSetting, writeSetting } from "../settings/store";
import { showToast } from "../shell/toast";
import { readOverlays, type OverlayConfig } from "./records";

export const kOverlaysKey = "gantrove.overlays";
export const kSaveFailed = "Overlays could not be saved on this device.";

let stored: OverlayConfig[] = [];

export function savedOverlays(): OverlayConfig[] {
  return stored;
}

// At script load and after a profile switch.
export function loadOverlays(): void {
  stored = readOverlays(readSetting(kOverlaysKey));
}

// Stores `list` as the saved list; answers false (the saved list unchanged) when storage refuses.
export function writeOverlays(list: OverlayConfig[]): boolean {
  try {
    writeSetting(kOverlaysKey, JSON.stringify(list));
  } catch {
    return false;
  }
  stored = list;
  return true;
}

// Saves the list as it is in memory (goal state); tells the user when storage refuses, and goes
// on from memory.
export function saveOverlays(): boolean {
  if (writeOverlays(stored)) return true;
  showToast(kSaveFailed);
  return false;
}
