// Operations on profiles: switch, create, edit, set default, duplicate and delete. Each saves the
// store at once and undoes its change in memory when storage refuses the write.
import { confirmDialog } from "../shell/dialog";
import { rerenderCurrentView } from "../shell/navigation";
import { applyTheme, loadPreferences } from "../shell/preferences";
import { profileAfter, profileLoad, profileStop, provider } from "../shell/registry";
import { cutText, isHexColour } from "../shell/text";
import { showToast } from "../shell/toast";
import { kProfileKeys, settingKey } from "./keys";
import {
  activeProfile,
  findProfile,
  kDefaultProfile,
  kDefaultProfileId,
  kMaxProfiles,
  profileStore,
  removeProfileKeys,
  saveProfileStore,
  type ProfileInfo,
} from "./store";
import { readKey, storage } from "./storage";
import { loadUsername } from "./username";

// The sidebar's profile button shows the active profile: its icon on its colour at about 19 %
// opacity, and its name.
export function showActiveProfile(): void {
  const profile = activeProfile();
  const icon = document.getElementById("active-profile-icon");
  const name = document.getElementById("active-profile-name");
  if (icon) {
    icon.textContent = profile.icon;
    icon.style.background = `${profile.color}30`;
    icon.style.color = profile.color;
  }
  if (name) {
    name.textContent = profile.name;
    // The sidebar cuts a long name; the tooltip holds all of it.
    name.title = profile.name;
  }
}

export function switchProfile(id: string, force = false): void {
  const store = profileStore();
  const target = findProfile(id);
  if (!target || (id === store.activeId && !force)) return;
  const previous = store.activeId;
  store.activeId = id;
  if (!saveProfileStore()) {
    store.activeId = previous;
    return;
  }
  profileStop.run();
  profileLoad.run({
    username: loadUsername,
    preferences: () => {
      loadPreferences();
      applyTheme();
    },
  });
  profileAfter.run();
  showActiveProfile();
  rerenderCurrentView();
  showToast(`Switched to ${target.name || "profile"}.`);
}

export function canAddProfile(): boolean {
  return profileStore().profiles.length < kMaxProfiles;
}

function refuseAtCap(): boolean {
  if (canAddProfile()) return false;
  showToast(`Gantrove keeps at most ${kMaxProfiles} profiles. Delete one to add another.`);
  return true;
}

export function createProfile(): void {
  if (refuseAtCap()) return;
  const store = profileStore();
  const profile: ProfileInfo = { ...kDefaultProfile, id: crypto.randomUUID(), name: "New profile" };
  store.profiles.push(profile);
  if (!saveProfileStore()) {
    store.profiles.splice(store.profiles.indexOf(profile), 1);
    return;
  }
  switchProfile(profile.id);
}

export interface ProfileEdit {
  name?: string;
  icon?: string;
  color?: string;
}

// Applies one field's new text as typed. Answers whether the store was saved; a change that could
// not be saved stays in memory until the next successful save.
export function editProfile(id: string, edit: ProfileEdit): boolean {
  const profile = findProfile(id);
  if (!profile) return false;
  if (edit.name !== undefined) profile.name = cutText(edit.name.trim(), 32) || "Untitled profile";
  if (edit.icon !== undefined) profile.icon = cutText(edit.icon, 4) || "•";
  if (edit.color !== undefined && isHexColour(edit.color)) profile.color = edit.color;
  if (!saveProfileStore()) return false;
  if (id === profileStore().activeId) showActiveProfile();
  return true;
}

export function setDefaultProfile(id: string): void {
  const store = profileStore();
  if (!findProfile(id)) return;
  const previous = store.defaultId;
  store.defaultId = id;
  if (!saveProfileStore()) store.defaultId = previous;
  rerenderCurrentView();
}

// The older sound-to-event map built from the sound library, for a copy of the profile "default"
// whose assignments still lie in the library. Null when the library cannot be read or gives none.
async function assignmentsFromLibrary(): Promise<Record<string, string> | null> {
  const library = provider("sound-library");
  if (!library) return null;
  let sounds;
  try {
    sounds = await library();
  } catch {
    return null;
  }
  const map: Record<string, string> = {};
  for (const sound of sounds) if (sound.event) map[sound.id] = sound.event;
  return Object.keys(map).length > 0 ? map : null;
}

function copyProfileKeys(fromId: string, toId: string, assignments: Record<string, string> | null): boolean {
  try {
    for (const base of kProfileKeys) {
      const value = readKey(settingKey(base, fromId));
      if (value !== null) storage().setItem(settingKey(base, toId), value);
    }
    if (assignments)
      storage().setItem(settingKey("gantrove.sound-assignments", toId), JSON.stringify(assignments));
    return true;
  } catch {
    return false;
  }
}

export async function duplicateProfile(id: string): Promise<void> {
  const source = findProfile(id);
  if (!source || refuseAtCap()) return;
  const copy: ProfileInfo = { ...source, id: crypto.randomUUID(), name: cutText(`${source.name} copy`, 32) };
  const assignments =
    id === kDefaultProfileId && readKey(settingKey("gantrove.sound-assignments", id)) === null
      ? await assignmentsFromLibrary()
      : null;
  // The library read may have let another operation change the store meanwhile.
  if (!findProfile(id) || refuseAtCap()) return;
  if (!copyProfileKeys(id, copy.id, assignments)) {
    removeProfileKeys(copy.id);
    showToast("This profile could not be duplicated because local storage is full.");
    return;
  }
  const store = profileStore();
  store.profiles.push(copy);
  if (!saveProfileStore()) {
    store.profiles.splice(store.profiles.indexOf(copy), 1);
    removeProfileKeys(copy.id);
    return;
  }
  rerenderCurrentView();
}

export async function deleteProfile(id: string): Promise<void> {
  const profile = findProfile(id);
  if (!profile) return;
  const confirmed = await confirmDialog(
    `Delete “${profile.name}” and its saved settings from this device?`,
    "Delete profile",
    "Delete profile?",
  );
  const store = profileStore();
  if (!confirmed || store.profiles.length < 2 || !findProfile(id)) return;
  const kept = { ...store, profiles: [...store.profiles] };
  const successor = store.profiles.find((p) => p.id !== id)!;
  const wasActive = store.activeId === id;
  store.profiles = store.profiles.filter((p) => p.id !== id);
  if (store.defaultId === id) store.defaultId = successor.id;
  if (wasActive) store.activeId = successor.id;
  if (!saveProfileStore()) {
    Object.assign(store, kept);
    return;
  }
  removeProfileKeys(id);
  if (wasActive) {
    // The store already names the successor: the switch reloads it as a forced one.
    switchProfile(successor.id, true);
  } else {
    rerenderCurrentView();
  }
}
