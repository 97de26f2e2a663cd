// The lighting and OBS settings of the active profile, in memory and in storage. The lighting keys
// are read under the profile's own key only: the default profile does not fall back to the bare
// keys of the time before profiles.
import { readKey, removeKey, storage } from "../settings/storage";
import { settingKey } from "../settings/keys";
import { activeProfile, readSetting, writeSetting } from "../settings/store";
import {
  readEntities,
  readObsConnection,
  readWledDevices,
  storedDevices,
  type HomeAssistantEntity,
  type ObsConnection,
  type WledDevice,
} from "./model";

export const kLightsKey = "gantrove.lights";
export const kHomeAssistantUrlKey = "gantrove.home-assistant.url";
export const kHomeAssistantLightsKey = "gantrove.home-assistant.lights";
export const kObsConnectionKey = "gantrove.obs-connection";
// App-wide: the origin the stored token was verified with. Never part of a profile.
export const kTokenOriginKey = "gantrove.home-assistant.token-origin";

export const kLightingSaveText = "Lighting settings could not be saved on this device.";
export const kObsSaveText = "OBS connection settings could not be saved.";

let devices: WledDevice[] = [];
let entities: HomeAssistantEntity[] = [];
let obsConnection: ObsConnection = readObsConnection(null);

// The key of `base` for a profile (the active one when not given).
export function profileKey(base: string, profileId = activeProfile().id): string {
  return settingKey(base, profileId);
}

export function loadLighting(): void {
  devices = readWledDevices(readKey(profileKey(kLightsKey)));
  entities = readEntities(readKey(profileKey(kHomeAssistantLightsKey)));
}

export function loadObsConnection(): void {
  obsConnection = readObsConnection(readSetting(kObsConnectionKey));
}

export function wledDevices(): readonly WledDevice[] {
  return devices;
}

export function homeAssistantEntities(): readonly HomeAssistantEntity[] {
  return entities;
}

export function savedObsConnection(): ObsConnection {
  return obsConnection;
}

// Each save writes first and takes the new list only when the write went through; it throws the
// storage's error otherwise, and the caller shows its sentence.
export function saveDevices(next: WledDevice[]): void {
  storage().setItem(profileKey(kLightsKey), storedDevices(next));
  devices = next;
}

// Changes the in-memory list without a write (a check result shown before its save).
export function replaceDevices(next: WledDevice[]): void {
  devices = next;
}

export function saveEntities(next: HomeAssistantEntity[]): void {
  storage().setItem(profileKey(kHomeAssistantLightsKey), JSON.stringify(next));
  entities = next;
}

export function forgetEntities(): void {
  removeKey(profileKey(kHomeAssistantLightsKey));
  entities = [];
}

export function saveObsConnection(next: ObsConnection): void {
  writeSetting(kObsConnectionKey, JSON.stringify(next));
  obsConnection = next;
}

// The Home Assistant address stored for a profile (plain text), or null.
export function storedHomeAssistantUrl(profileId = activeProfile().id): string | null {
  return readKey(profileKey(kHomeAssistantUrlKey, profileId));
}
