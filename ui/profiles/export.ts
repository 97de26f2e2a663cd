// Writing profile files: the file is built from the stored settings, run through the parser (so
// an export is exactly what an import accepts), written with two-space indentation and offered
// as a download.
import { errorMessage } from "../host/bridge";
import { readProfileSetting, profileStore } from "../settings/store";
import { parseWellFormedJson } from "../shell/text";
import { showToast } from "../shell/toast";
import {
  kConfigVersion,
  kFileExtension,
  kFileFormat,
  kFileSettingKeys,
  kMaxFileBytes,
  kMissingSoundName,
  isPlainTextKey,
  type ProfileFile,
  type ProfileFileEntry,
  type SoundReference,
  type VoiceReference,
} from "./format";
import { parseProfileFile, utf8Bytes } from "./parse";
import { isRecord, own } from "./records";
import { librarySounds, voiceLabel, type LibraryEntry } from "./sources";

export const kExportTooLarge = "This profile export is larger than the 2 MB limit.";
export const kObjectUrlLifetimeMs = 30_000;

type Settings = ProfileFileEntry["settings"];

// Every sound a profile's settings use, each once, in the order met: the assignment map's keys,
// the sound alerts' sounds, then the actions' sound steps.
export function usedSoundIds(settings: Settings): string[] {
  const ids = new Set<string>();
  const assignments = settings["gantrove.sound-assignments"];
  if (isRecord(assignments)) for (const id of Object.keys(assignments)) ids.add(id);
  const alerts = settings["gantrove.sound-alerts"];
  if (Array.isArray(alerts))
    for (const alert of alerts) if (isRecord(alert) && typeof own(alert, "soundId") === "string") ids.add(own(alert, "soundId") as string);
  for (const step of actionSteps(settings))
    if (own(step, "type") === "sound" && typeof own(step, "value") === "string" && own(step, "value") !== "")
      ids.add(own(step, "value") as string);
  return [...ids];
}

export function actionSteps(settings: Settings): Record<string, unknown>[] {
  const actions = settings["gantrove.automations"];
  if (!Array.isArray(actions)) return [];
  return actions.flatMap((action) => {
    const steps = isRecord(action) ? own(action, "steps") : undefined;
    return Array.isArray(steps) ? steps.filter(isRecord) : [];
  });
}

// The twenty settings of one profile as they are stored; text that is not JSON is left out.
function storedSettings(id: string): Settings {
  const settings: Settings = {};
  for (const key of kFileSettingKeys) {
    const text = readProfileSetting(key, id);
    if (text === null) continue;
    if (isPlainTextKey(key)) {
      settings[key] = text;
      continue;
    }
    try {
      settings[key] = parseWellFormedJson(text);
    } catch {
      // not JSON: left out of the file
    }
  }
  return settings;
}

// The older sound-to-event map held by the library itself.
function libraryAssignments(library: readonly LibraryEntry[]): Record<string, string> {
  return Object.fromEntries(library.filter((sound) => sound.event).map((sound) => [sound.id, sound.event]));
}

function voiceReference(settings: Settings): VoiceReference | undefined {
  const speech = settings["gantrove.tts-settings"];
  const uri = isRecord(speech) ? own(speech, "voiceURI") : undefined;
  if (typeof uri !== "string" || uri === "") return undefined;
  return { uri, name: voiceLabel(uri) ?? uri, lang: uri.startsWith("b") ? "en-GB" : "en-US" };
}

function entryFor(id: string, library: readonly LibraryEntry[]): object {
  const profile = profileStore().profiles.find((p) => p.id === id)!;
  const settings = storedSettings(id);
  if (id === "default" && settings["gantrove.sound-assignments"] === undefined) {
    const built = libraryAssignments(library);
    if (Object.keys(built).length > 0) settings["gantrove.sound-assignments"] = built;
  }
  const sounds: SoundReference[] = usedSoundIds(settings).map((soundId) => ({
    id: soundId,
    name: library.find((sound) => sound.id === soundId)?.name ?? kMissingSoundName,
  }));
  const voice = voiceReference(settings);
  return {
    id: profile.id,
    name: profile.name,
    icon: profile.icon,
    color: profile.color,
    settings,
    references: voice ? { sounds, voice } : { sounds },
  };
}

// The file for these profiles of the store, in store order. Throws the parser's error when one
// of their settings breaks its rule.
export async function buildProfileFile(ids: readonly string[]): Promise<ProfileFile> {
  const library = await librarySounds();
  const store = profileStore();
  const chosen = store.profiles.filter((p) => ids.includes(p.id));
  const assembled = {
    format: kFileFormat,
    configVersion: kConfigVersion,
    exportedAt: new Date().toISOString(),
    ...(chosen.some((p) => p.id === store.defaultId) && { defaultProfileId: store.defaultId }),
    profiles: chosen.map((p) => entryFor(p.id, library)),
  };
  return parseProfileFile(JSON.stringify(assembled)).file;
}

// The file as written: two-space indentation, within the size limit.
export function profileFileText(file: ProfileFile): string {
  const text = JSON.stringify(file, null, 2);
  if (utf8Bytes(text) > kMaxFileBytes) throw new Error(kExportTooLarge);
  return text;
}

// "Gantrove_<name>_<UTC date>": a single profile's name as lower-case words joined by "-".
export function exportBaseName(file: ProfileFile, now = new Date()): string {
  const only = file.profiles.length === 1 ? file.profiles[0] : undefined;
  const words = only
    ? only.name.toLowerCase().replace(/[^a-z0-9]+/g, "-").replace(/^-+|-+$/g, "") || "profile"
    : "profiles";
  return `Gantrove_${words}_${now.toISOString().slice(0, 10)}`;
}

export function backupBaseName(now = new Date()): string {
  return `Gantrove_backup_${now.toISOString().replace(/[:.]/g, "-")}`;
}

// Offers the file as a download under the base name (the extension added when missing).
export function downloadProfileFile(file: ProfileFile, baseName: string): void {
  const text = profileFileText(file);
  const name = baseName.endsWith(kFileExtension) ? baseName : `${baseName}${kFileExtension}`;
  const url = URL.createObjectURL(new Blob([text], { type: "application/json" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  link.hidden = true;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), kObjectUrlLifetimeMs);
}

export async function exportProfiles(ids: readonly string[]): Promise<void> {
  let count: number;
  try {
    const file = await buildProfileFile(ids);
    downloadProfileFile(file, exportBaseName(file));
    count = file.profiles.length;
  } catch (error) {
    showToast(errorMessage(error) || "Profile export failed.");
    return;
  }
  showToast(count === 1 ? "Profile exported as .quibprofile." : "Profiles exported as .quibprofile.");
}
