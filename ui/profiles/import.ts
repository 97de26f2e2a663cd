// Bringing a file's profiles onto this PC: the preview's notes, then the application, which is
// all or nothing. Every write is planned before the first is made; when one fails, each key gets
// its old text back, in reverse order, so every state passed through had already fitted.
import { errorMessage } from "../host/bridge";
import { kProfileStoreKey, settingKey } from "../settings/keys";
import { switchProfile } from "../settings/profiles";
import { readKey, storage } from "../settings/storage";
import {
  kDefaultProfileId,
  kMaxProfiles,
  profileStore,
  readProfileSetting,
  type ProfileInfo,
  type ProfileStore,
} from "../settings/store";
import { currentView, rerenderCurrentView } from "../shell/navigation";
import { parseWellFormedJson } from "../shell/text";
import { showToast } from "../shell/toast";
import { actionSteps, backupBaseName, buildProfileFile, downloadProfileFile, usedSoundIds } from "./export";
import {
  kGroups,
  kMaxFileBytes,
  isPlainTextKey,
  type FileSettingKey,
  type GroupName,
  type ProfileFile,
  type ProfileFileEntry,
} from "./format";
import { kParseErrors, parseProfileFile } from "./parse";
import { hasOwn, own } from "./records";
import { kLightingBound, kListBounds, mergeSetting } from "./merge";
import { imageStored, librarySounds, voiceLabel } from "./sources";

// ---- Preview ---------------------------------------------------------------------------------

export interface ImportPreview {
  fileName: string;
  file: ProfileFile;
  warnings: string[];
}

const plural = (n: number, one: string, many: string) => (n === 1 ? one : many);

function imageIds(settings: ProfileFileEntry["settings"]): string[] {
  const ids = new Set<string>();
  for (const step of actionSteps(settings)) {
    const value = own(step, "value");
    if (own(step, "type") === "image" && typeof value === "string" && value !== "") ids.add(value);
  }
  return [...ids];
}

async function profileNotes(entry: ProfileFileEntry, library: ReadonlySet<string>): Promise<string[]> {
  const notes: string[] = [];
  const sounds = new Set([...entry.references.sounds.map((s) => s.id), ...usedSoundIds(entry.settings)]);
  const missingSounds = [...sounds].filter((id) => !library.has(id)).length;
  if (missingSounds > 0)
    notes.push(`${entry.name}: ${missingSounds} referenced ${plural(missingSounds, "sound is", "sounds are")} not stored on this device; the sound files are not included.`);
  let missingImages = 0;
  for (const id of imageIds(entry.settings)) if (!(await imageStored(id))) missingImages++;
  if (missingImages > 0)
    notes.push(`${entry.name}: ${missingImages} action ${plural(missingImages, "image is", "images are")} not stored on this device; images stay local and are not included in profile files.`);
  const voice = entry.references.voice;
  if (voice && voiceLabel(voice.uri) === undefined)
    notes.push(`${entry.name}: voice “${voice.name}” is not a Kokoro voice; Gantrove will use the default Kokoro voice.`);
  return notes;
}

// Reads and checks a chosen file. Throws an Error whose message the preview shows.
export async function previewImport(chosen: File): Promise<ImportPreview> {
  // Too large before anything is read; the parser checks the decoded text again.
  if (chosen.size > kMaxFileBytes) throw new Error(kParseErrors.tooLarge);
  const { file, warnings } = parseProfileFile(await chosen.text());
  const library = new Set((await librarySounds()).map((sound) => sound.id));
  for (const entry of file.profiles) warnings.push(...(await profileNotes(entry, library)));
  return { fileName: chosen.name, file, warnings };
}

// The labels of the groups a file profile has settings in.
export function groupLabels(entry: ProfileFileEntry): string[] {
  return kGroups.filter((g) => g.keys.some((key) => hasOwn(entry.settings, key))).map((g) => g.label);
}

// ---- Choices ---------------------------------------------------------------------------------

export type ImportMode = "merge" | "replace";

export interface ImportChoices {
  // Per file profile, in file order: ticked, and its destination ("" for a new profile).
  selected: boolean[];
  destinations: string[];
  groups: GroupName[];
  mode: ImportMode;
  applyDetails: boolean;
  useFileDefault: boolean;
}

export function initialChoices(file: ProfileFile): ImportChoices {
  const store = profileStore();
  return {
    selected: file.profiles.map(() => true),
    destinations: file.profiles.map((p) => (store.profiles.some((s) => s.id === p.id) ? p.id : "")),
    groups: kGroups.map((g) => g.group),
    mode: "merge",
    applyDetails: true,
    useFileDefault: file.defaultProfileId !== undefined,
  };
}

// ---- Planning ----------------------------------------------------------------------------------

// Storage key to new text, or null for a removal; in the order they are to be made.
type Writes = Map<string, string | null>;

interface Plan {
  writes: Writes;
  store: ProfileStore;
  destinations: string[];
}

function tooMany(): Error {
  return new Error(`Gantrove keeps at most ${kMaxProfiles} profiles; nothing was imported.`);
}

function readValue(key: FileSettingKey, id: string): unknown {
  const text = readProfileSetting(key, id);
  if (text === null || isPlainTextKey(key)) return text ?? undefined;
  try {
    return parseWellFormedJson(text);
  } catch {
    return undefined;
  }
}

function storedText(key: FileSettingKey, value: unknown): string {
  return isPlainTextKey(key) ? (value as string) : JSON.stringify(value);
}

function refuse(destination: ProfileInfo, bound: { max: number; things: string }): Error {
  return new Error(`“${destination.name}” would hold more than ${bound.max} ${bound.things}; nothing was imported.`);
}

const lengthOf = (value: unknown) => (Array.isArray(value) ? value.length : 0);

// The destination's lists after the import must fit their bounds; `after` holds the values the
// import gives it (undefined: removed).
function checkBounds(destination: ProfileInfo, after: Map<FileSettingKey, unknown>): void {
  for (const [key, value] of after) {
    const bound = kListBounds[key];
    if (bound && lengthOf(value) > bound.max) throw refuse(destination, bound);
  }
  const lighting = ["gantrove.lights", "gantrove.home-assistant.lights"] as const;
  if (!lighting.some((key) => after.has(key))) return;
  const devices = lighting.reduce((sum, key) => sum + lengthOf(after.has(key) ? after.get(key) : readValue(key, destination.id)), 0);
  if (devices > kLightingBound.max) throw refuse(destination, kLightingBound);
}

function planProfile(entry: ProfileFileEntry, destination: ProfileInfo, isNew: boolean, choices: ImportChoices, writes: Writes): void {
  const after = new Map<FileSettingKey, unknown>();
  for (const key of kGroups.filter((g) => choices.groups.includes(g.group)).flatMap((g) => g.keys)) {
    const suffixed = settingKey(key, destination.id);
    if (hasOwn(entry.settings, key)) {
      const incoming = entry.settings[key];
      const value = choices.mode === "merge" ? mergeSetting(key, readValue(key, destination.id), incoming) : incoming;
      after.set(key, value);
      writes.set(suffixed, storedText(key, value));
    } else if (choices.mode === "replace" && !isNew) {
      after.set(key, undefined);
      writes.set(suffixed, null);
      if (destination.id === kDefaultProfileId) writes.set(key, null);
    }
  }
  checkBounds(destination, after);
}

function planImport(file: ProfileFile, choices: ImportChoices): Plan {
  const current = profileStore();
  const store: ProfileStore = { ...current, profiles: current.profiles.map((p) => ({ ...p })) };
  const writes: Writes = new Map();
  const destinations: string[] = [];
  file.profiles.forEach((entry, index) => {
    if (!choices.selected[index]) return;
    const chosen = choices.destinations[index] ?? "";
    let destination: ProfileInfo | undefined;
    if (chosen) {
      destination = store.profiles.find((p) => p.id === chosen);
      if (!destination) throw new Error("A selected destination profile is no longer available.");
      if (choices.mode === "replace" && choices.applyDetails)
        Object.assign(destination, { name: entry.name, icon: entry.icon, color: entry.color });
    } else {
      if (store.profiles.length >= kMaxProfiles) throw tooMany();
      destination = { id: crypto.randomUUID(), name: entry.name, icon: entry.icon, color: entry.color };
      store.profiles.push(destination);
    }
    planProfile(entry, destination, !chosen, choices, writes);
    if (choices.useFileDefault && file.defaultProfileId === entry.id) store.defaultId = destination.id;
    destinations.push(destination.id);
  });
  return { writes, store, destinations };
}

// Makes the writes, then saves the store. On a failure every key gets its old text back, newest
// write first, and the error is thrown on.
function commit(plan: Plan): void {
  const writes: [string, string | null][] = [...plan.writes, [kProfileStoreKey, JSON.stringify(plan.store)]];
  const before = writes.map(([key]) => [key, readKey(key)] as const);
  let done = 0;
  try {
    for (const [key, text] of writes) {
      try {
        if (text === null) storage().removeItem(key);
        else storage().setItem(key, text);
      } catch (error) {
        throw key === kProfileStoreKey ? new Error("The profile list could not be saved.") : error;
      }
      done++;
    }
  } catch (error) {
    for (const [key, text] of before.slice(0, done).reverse()) {
      try {
        if (text === null) storage().removeItem(key);
        else storage().setItem(key, text);
      } catch {
        // a state that fitted before fits again; nothing more can be done here
      }
    }
    throw error;
  }
  Object.assign(profileStore(), plan.store);
}

// ---- Applying ------------------------------------------------------------------------------------

// Checks the choices, plans and makes every write, and tells the user. Answers true when the
// import was applied (the caller then closes the preview).
export async function applyImport(file: ProfileFile, choices: ImportChoices): Promise<boolean> {
  const ticked = file.profiles.map((_, index) => index).filter((index) => choices.selected[index]);
  if (ticked.length === 0) {
    showToast("Select at least one profile to import.");
    return false;
  }
  const existing = ticked.map((index) => choices.destinations[index] ?? "").filter((id) => id !== "");
  if (new Set(existing).size !== existing.length) {
    showToast("Choose a different existing profile for each imported profile.");
    return false;
  }
  if (profileStore().profiles.length + ticked.length - existing.length > kMaxProfiles) {
    showToast(tooMany().message);
    return false;
  }
  let plan: Plan;
  try {
    if (choices.mode === "replace" && existing.length > 0) {
      const backup = await buildProfileFile(profileStore().profiles.map((p) => p.id));
      downloadProfileFile(backup, backupBaseName());
    }
    plan = planImport(file, choices);
    commit(plan);
  } catch (error) {
    showToast(errorMessage(error) || "Import could not be applied.");
    return false;
  }
  showToast(`${ticked.length} ${plural(ticked.length, "profile", "profiles")} imported.`);
  const activeId = profileStore().activeId;
  if (plan.destinations.includes(activeId)) switchProfile(activeId, true);
  else if (currentView() === "Profiles") rerenderCurrentView();
  return true;
}
