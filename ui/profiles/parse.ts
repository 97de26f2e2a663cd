// Reading a profile file: the checks in their fixed order (the first that fails ends the parse
// with its message), then each profile's details, settings and references, collecting warnings
// for everything that is left behind.
import { cutText, isHexColour, parseWellFormedJson } from "../shell/text";
import {
  kConfigVersion,
  kFileFormat,
  kMaxFileBytes,
  kMaxFileProfiles,
  isFileSettingKey,
  type ProfileFile,
  type ProfileFileEntry,
  type ProfileReferences,
  type SoundReference,
} from "./format";
import { hasOwn, isRecord, own, type JsonRecord } from "./records";
import { kSettingRules } from "./rules";
import { travellingValue } from "./travel";

export const kParseErrors = {
  tooLarge: "This profile file is too large (maximum 2 MB).",
  notJson: "This file is not valid Gantrove profile JSON.",
  notProfileFile: "This is not a Gantrove .quibprofile file.",
  profileCount: "A profile file must contain between 1 and 20 profiles.",
} as const;

export interface ParsedProfileFile {
  file: ProfileFile;
  warnings: string[];
}

const encoder = new TextEncoder();

// Size as a file: UTF-8 bytes, not UTF-16 code units.
export function utf8Bytes(text: string): number {
  return encoder.encode(text).byteLength;
}

const kTopLevelKeys = ["format", "configVersion", "appVersion", "exportedAt", "defaultProfileId", "profiles"];
const kProfileKeys = ["id", "name", "icon", "color", "settings", "references"];
const kMaxSoundReferences = 2000;

function fail(message: string): never {
  throw new Error(message);
}

// The file's outer checks (steps 1 to 5): answers the top-level object and its profile list.
function readOuter(text: string): { top: JsonRecord; profiles: unknown[] } {
  if (utf8Bytes(text) > kMaxFileBytes) fail(kParseErrors.tooLarge);
  let top: unknown;
  try {
    top = parseWellFormedJson(text);
  } catch {
    fail(kParseErrors.notJson);
  }
  if (!isRecord(top) || own(top, "format") !== kFileFormat || typeof own(top, "configVersion") !== "number")
    fail(kParseErrors.notProfileFile);
  const version = own(top, "configVersion") as number;
  if (version !== kConfigVersion)
    fail(`Configuration version ${version} is not supported by this version of Gantrove.`);
  const profiles = own(top, "profiles");
  if (!Array.isArray(profiles) || profiles.length < 1 || profiles.length > kMaxFileProfiles)
    fail(kParseErrors.profileCount);
  return { top, profiles };
}

function validDetails(entry: unknown, seen: Set<string>): entry is JsonRecord {
  if (!isRecord(entry)) return false;
  const id = own(entry, "id");
  const name = own(entry, "name");
  const icon = own(entry, "icon");
  return (
    typeof id === "string" &&
    /^[0-9a-zA-Z-]{1,80}$/.test(id) &&
    !seen.has(id) &&
    typeof name === "string" &&
    name.trim() !== "" &&
    name.trim().length <= 32 &&
    typeof icon === "string" &&
    icon.length >= 1 &&
    icon.length <= 4 &&
    isHexColour(own(entry, "color")) &&
    isRecord(own(entry, "settings"))
  );
}

function readSettings(settings: JsonRecord, name: string, warn: (text: string) => void): ProfileFileEntry["settings"] {
  const result: ProfileFileEntry["settings"] = {};
  for (const [key, value] of Object.entries(settings)) {
    if (!isFileSettingKey(key)) {
      warn(`${name}: unsupported setting “${key}” will be ignored.`);
      continue;
    }
    if (!kSettingRules[key](value)) fail(`${name}: setting “${key}” has an invalid value.`);
    result[key] = travellingValue(key, value, name, warn);
  }
  return result;
}

function readSounds(value: unknown): SoundReference[] | undefined {
  if (!Array.isArray(value) || value.length > kMaxSoundReferences) return undefined;
  const sounds: SoundReference[] = [];
  for (const entry of value) {
    const id = isRecord(entry) ? own(entry, "id") : undefined;
    const name = isRecord(entry) ? own(entry, "name") : undefined;
    if (typeof id !== "string" || id.length > 80 || typeof name !== "string" || name.length > 260) return undefined;
    sounds.push({ id, name });
  }
  return sounds;
}

function readReferences(entry: JsonRecord, name: string, warn: (text: string) => void): ProfileReferences {
  const references: ProfileReferences = { sounds: [] };
  if (!hasOwn(entry, "references")) return references;
  const stored = own(entry, "references");
  if (!isRecord(stored)) {
    warn(`${name}: unsupported file references will be ignored.`);
    return references;
  }
  if (hasOwn(stored, "sounds")) {
    const sounds = readSounds(own(stored, "sounds"));
    if (sounds) references.sounds = sounds;
    else warn(`${name}: invalid sound references will be ignored.`);
  }
  for (const key of Object.keys(stored))
    if (key !== "sounds" && key !== "voice") warn(`${name}: unsupported reference “${key}” will be ignored.`);
  if (hasOwn(stored, "voice")) {
    const voice = own(stored, "voice");
    const [uri, label, lang] = isRecord(voice) ? [own(voice, "uri"), own(voice, "name"), own(voice, "lang")] : [];
    if (typeof uri === "string" && typeof label === "string" && typeof lang === "string")
      references.voice = { uri: cutText(uri, 500), name: cutText(label, 120), lang: cutText(lang, 40) };
    else warn(`${name}: invalid voice reference will be ignored.`);
  }
  return references;
}

// Steps 7 to 9 for the profile at `position` (from 1).
function readProfile(entry: unknown, position: number, seen: Set<string>, warn: (text: string) => void): ProfileFileEntry {
  if (!validDetails(entry, seen)) fail(`Profile ${position} has invalid profile details.`);
  const id = own(entry, "id") as string;
  seen.add(id);
  const name = own(entry, "name") as string;
  const settings = readSettings(own(entry, "settings") as JsonRecord, name, warn);
  const references = readReferences(entry, name, warn);
  for (const key of Object.keys(entry))
    if (!kProfileKeys.includes(key)) warn(`${name}: unsupported profile data “${key}” will be ignored.`);
  return { id, name: name.trim(), icon: own(entry, "icon") as string, color: own(entry, "color") as string, settings, references };
}

// Parses a file's text. Throws an Error whose message is meant for the user.
export function parseProfileFile(text: string): ParsedProfileFile {
  const { top, profiles } = readOuter(text);
  const warnings: string[] = [];
  const warn = (line: string) => warnings.push(line);
  for (const key of Object.keys(top))
    if (!kTopLevelKeys.includes(key)) warn(`Unsupported top-level setting “${key}” will be ignored.`);

  const seen = new Set<string>();
  const entries = profiles.map((entry, index) => readProfile(entry, index + 1, seen, warn));

  const appVersion = own(top, "appVersion");
  const exportedAt = own(top, "exportedAt");
  const defaultId = own(top, "defaultProfileId");
  const defaultStays = typeof defaultId === "string" && seen.has(defaultId);
  if (!defaultStays && hasOwn(top, "defaultProfileId")) warn("The file’s default profile is missing or unsupported.");
  // Keys in the order files are written.
  const file: ProfileFile = {
    format: kFileFormat,
    configVersion: kConfigVersion,
    ...(typeof appVersion === "string" && { appVersion: cutText(appVersion, 32) }),
    ...(typeof exportedAt === "string" && { exportedAt: cutText(exportedAt, 40) }),
    ...(defaultStays && { defaultProfileId: defaultId }),
    profiles: entries,
  };
  return { file, warnings };
}
