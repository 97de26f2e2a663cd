// The profile store and the settings of the active profile. Every feature reads and writes its
// settings here; the store lists the profiles and says which is active and which is the default.
import { showToast } from "../shell/toast";
import { isHexColour, parseWellFormedJson } from "../shell/text";
import { kProfileKeys, kProfileStoreKey, settingKey } from "./keys";
import { readKey, removeKey, storage } from "./storage";

export interface ProfileInfo {
  id: string;
  name: string;
  icon: string;
  color: string;
}

export interface ProfileStore {
  version: 1;
  profiles: ProfileInfo[];
  defaultId: string;
  activeId: string;
}

export const kMaxProfiles = 20;
export const kDefaultProfileId = "default";
export const kDefaultProfile: Readonly<ProfileInfo> = {
  id: kDefaultProfileId,
  name: "Local setup",
  icon: "GV",
  color: "#16e7f0",
};

export function isProfileId(value: unknown): value is string {
  return typeof value === "string" && /^[0-9a-zA-Z-]{1,60}$/.test(value);
}

function isProfileInfo(value: unknown): value is ProfileInfo {
  if (typeof value !== "object" || value === null) return false;
  const p = value as Record<string, unknown>;
  return isProfileId(p.id) && typeof p.name === "string" && typeof p.icon === "string" && isHexColour(p.color);
}

// The stored store as it is used: null when it is missing, unreadable, of another version or
// without a valid profile.
export function parseProfileStore(text: string | null): ProfileStore | null {
  if (text === null) return null;
  let value: unknown;
  try {
    value = parseWellFormedJson(text);
  } catch {
    return null;
  }
  if (typeof value !== "object" || value === null) return null;
  const stored = value as Record<string, unknown>;
  if (stored.version !== 1 || !Array.isArray(stored.profiles)) return null;
  const profiles = stored.profiles
    .filter(isProfileInfo)
    .slice(0, kMaxProfiles)
    .map(({ id, name, icon, color }) => ({ id, name, icon, color }));
  const first = profiles[0];
  if (!first) return null;
  const known = (id: unknown): id is string => profiles.some((p) => p.id === id);
  const defaultId = known(stored.defaultId) ? stored.defaultId : first.id;
  const activeId = known(stored.activeId) ? stored.activeId : defaultId;
  return { version: 1, profiles, defaultId, activeId };
}

// Moves the settings of the time before profiles under the default profile. Copies first, then
// writes the store, then removes the old keys: a storage failure stops it where it is, and what
// was not moved is still found through the default profile's fallback.
export function migrateToProfiles(): ProfileStore {
  const created: ProfileStore = {
    version: 1,
    profiles: [{ ...kDefaultProfile }],
    defaultId: kDefaultProfileId,
    activeId: kDefaultProfileId,
  };
  try {
    for (const base of kProfileKeys) {
      const bare = readKey(base);
      const target = settingKey(base, kDefaultProfileId);
      if (bare !== null && readKey(target) === null) storage().setItem(target, bare);
    }
    storage().setItem(kProfileStoreKey, JSON.stringify(created));
    for (const base of kProfileKeys) storage().removeItem(base);
  } catch {
    // Storage full or refused: the store lives in memory for this run.
  }
  return created;
}

// ---- The loaded store ------------------------------------------------------------------------

let store: ProfileStore = {
  version: 1,
  profiles: [{ ...kDefaultProfile }],
  defaultId: kDefaultProfileId,
  activeId: kDefaultProfileId,
};

// Once per window, when the script loads. A valid store is used as it is, never written back.
export function loadProfileStore(): void {
  store = parseProfileStore(readKey(kProfileStoreKey)) ?? migrateToProfiles();
}

export function profileStore(): ProfileStore {
  return store;
}

export function activeProfile(): ProfileInfo {
  return store.profiles.find((p) => p.id === store.activeId) ?? store.profiles[0] ?? kDefaultProfile;
}

export function findProfile(id: string): ProfileInfo | undefined {
  return store.profiles.find((p) => p.id === id);
}

// Writes the store; on failure tells the user and answers false (the caller undoes its change).
export function saveProfileStore(): boolean {
  try {
    storage().setItem(kProfileStoreKey, JSON.stringify(store));
    return true;
  } catch {
    showToast("Profiles could not be saved on this device.");
    return false;
  }
}

// ---- Settings of the active profile ------------------------------------------------------------

// The active profile's text under `base`. Only the profile whose id is "default" falls back to the
// bare key of the time before profiles.
export function readSetting(base: string): string | null {
  return readProfileSetting(base, store.activeId);
}

// The same for any profile, active or not (profile files read every profile they export).
export function readProfileSetting(base: string, id: string): string | null {
  const own = readKey(settingKey(base, id));
  if (own !== null || id !== kDefaultProfileId) return own;
  return readKey(base);
}

// Throws when storage refuses the write; the caller shows its own message.
export function writeSetting(base: string, text: string): void {
  storage().setItem(settingKey(base, store.activeId), text);
}

// Removes every per-profile key of a profile.
export function removeProfileKeys(id: string): void {
  for (const base of kProfileKeys) removeKey(settingKey(base, id));
}
