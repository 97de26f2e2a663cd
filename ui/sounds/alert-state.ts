// The active profile's sound alerts and the two sound switches, as read from its settings, and
// the walk over the alerts when a LIVE event arrives.
import type { LiveEventRecord } from "../live/record";
import { readSetting, writeSetting } from "../settings/store";
import { showToast } from "../shell/toast";
import { catalogRecord, convertLegacy, readAlerts, readLegacyAssignments, soundAlertMatches, type SoundAlert } from "./alerts";
import { librarySound, librarySounds } from "./library";

export const kAlertsKey = "gantrove.sound-alerts";
export const kLegacyKey = "gantrove.sound-assignments";
export const kMasterKey = "gantrove.sound-effects-enabled";
export const kObsLinkKey = "gantrove.obs-sound-link-enabled";

let alerts: SoundAlert[] = [];
let alertsStored = false;
let masterOn = true;
let obsLinkOn = true;

// Reads the alerts and switches of the active profile. While the profile has no stored alerts
// its list is the older assignments alone, kept in memory only.
export function loadSoundSettings(): void {
  const stored = readSetting(kAlertsKey);
  alertsStored = stored !== null;
  alerts = alertsStored ? readAlerts(stored) : convertLegacy(readLegacyAssignments(readSetting(kLegacyKey)));
  masterOn = readSetting(kMasterKey) !== "false";
  obsLinkOn = readSetting(kObsLinkKey) !== "false";
}

export function soundAlerts(): readonly SoundAlert[] {
  return alerts;
}

export function soundEffectsOn(): boolean {
  return masterOn;
}

export function obsSoundLinkOn(): boolean {
  return obsLinkOn;
}

// Stores the list in memory; on failure tells the user and answers false.
export function saveSoundAlerts(): boolean {
  try {
    writeSetting(kAlertsKey, JSON.stringify(alerts));
    alertsStored = true;
    return true;
  } catch {
    showToast("Sound alerts could not be saved on this device.");
    return false;
  }
}

// Replaces the list and stores it; a failed write puts the old list back and answers false.
export function commitSoundAlerts(next: SoundAlert[]): boolean {
  const before = alerts;
  alerts = next;
  if (saveSoundAlerts()) return true;
  alerts = before;
  return false;
}

// When the profile has no stored alerts: builds them from the older assignments and the loaded
// library and stores them, so the conversion never runs again for this profile.
export function storeConvertedAlerts(): void {
  if (alertsStored) return;
  alerts = convertLegacy(readLegacyAssignments(readSetting(kLegacyKey)), librarySounds());
  saveSoundAlerts();
}

function storeSwitch(key: string, on: boolean, failure: string): boolean {
  try {
    writeSetting(key, on ? "true" : "false");
    return true;
  } catch {
    showToast(failure);
    return false;
  }
}

export function setSoundEffectsOn(on: boolean): boolean {
  if (!storeSwitch(kMasterKey, on, "Sound settings could not be saved on this device.")) return false;
  masterOn = on;
  return true;
}

export function setObsSoundLinkOn(on: boolean): boolean {
  if (!storeSwitch(kObsLinkKey, on, "OBS Sound Link setting could not be saved on this device.")) return false;
  obsLinkOn = on;
  return true;
}

export type PlayFn = (id: string, volume: number, record: ReturnType<typeof catalogRecord> | undefined, preview: boolean, screen?: number) => Promise<void>;

// Starts every matching alert in list order without waiting: the library sound when there is one,
// else the alert's catalogue sound; an alert with neither is skipped.
export function playAlerts(record: LiveEventRecord, play: PlayFn): void {
  for (const alert of alerts) {
    if (!soundAlertMatches(alert, record, masterOn)) continue;
    const volume = alert.volume ?? 1;
    const screen = alert.screen ?? 1;
    if (librarySound(alert.soundId)) void play(alert.soundId, volume, undefined, false, screen);
    else if (alert.catalogSound) void play(alert.soundId, volume, catalogRecord(alert.soundId, alert.catalogSound), false, screen);
  }
}
