// The profile's speech settings as stored: voice settings, access rules and saved messages. Every
// reader re-validates and clamps, so bad stored text never stops speech.
import { readSetting, writeSetting } from "../settings/store";
import { cutText, parseWellFormedJson } from "../shell/text";
import { kDefaultVoice } from "./voices";
import {
  kCommentTypes,
  kDefaultTemplate,
  kPermissionGroups,
  type AccessRules,
  type CommentTypes,
  type Permissions,
  type SpamSettings,
} from "./rules";

export const kSettingsKey = "gantrove.tts-settings";
export const kAccessKey = "gantrove.tts-access";
export const kMessagesKey = "gantrove.tts-messages";

export interface TtsSettings {
  voiceURI: string;
  voiceStyle: string;
  rate: number;
  pitch: number;
  volume: number;
}

export interface SpecialUser extends TtsSettings {
  username: string;
  enabled: boolean;
}

export interface TtsAccess extends AccessRules {
  version: 2;
  specialUsers: SpecialUser[];
  commentTypes: CommentTypes;
  template: string;
  spam: SpamSettings;
}

export const kMaxSpecialUsers = 100;
export const kMaxSavedMessages = 20;
export const kMaxWords = 100;

export function defaultTtsSettings(): TtsSettings {
  return { voiceURI: kDefaultVoice, voiceStyle: "default", rate: 1, pitch: 1, volume: 1 };
}

export function defaultTtsAccess(): TtsAccess {
  return {
    version: 2,
    permissions: Object.fromEntries(kPermissionGroups.map((group) => [group, false])) as Permissions,
    fanClubLevel: 1,
    topViewerCount: 1,
    topLikerCount: 1,
    specialUsers: [],
    commentTypes: { all: true, period: false, slash: false },
    template: kDefaultTemplate,
    spam: {
      cooldownSeconds: 0,
      queueLength: 100,
      maxCommentLength: 200,
      filterLetterSpam: true,
      filterMentions: true,
      profanityFilter: true,
      blockOtherAlphabets: false,
      filterLanguage: "en-US",
      blockedWords: [],
      allowedWords: [],
    },
  };
}

// ---- Reading helpers --------------------------------------------------------------------------

type Fields = Record<string, unknown>;

function parseObject(text: string | null): Fields | undefined {
  if (text === null) return undefined;
  try {
    const value: unknown = parseWellFormedJson(text);
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Fields) : undefined;
  } catch {
    return undefined;
  }
}

function fields(value: unknown): Fields {
  return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Fields) : {};
}

function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value));
}

// A finite number clamped into min..max, else the fallback (text never counts as a number).
function number(value: unknown, min: number, max: number, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? clamp(value, min, max) : fallback;
}

function text(value: unknown, fallback: string): string {
  return typeof value === "string" ? value : fallback;
}

export const kUsernamePattern = /^[A-Za-z0-9_.]{2,24}$/;

// The first `kMaxWords` distinct non-blank words of a stored list, trimmed, cut and lower-cased.
export function readWordList(value: unknown): string[] {
  if (!Array.isArray(value)) return [];
  const words = new Set<string>();
  for (const entry of value) {
    if (typeof entry !== "string" || entry.trim() === "") continue;
    words.add(cutText(entry.trim(), 60).toLowerCase());
    if (words.size === kMaxWords) break;
  }
  return [...words];
}

// ---- TtsSettings ------------------------------------------------------------------------------

export function parseTtsSettings(stored: string | null): TtsSettings {
  const defaults = defaultTtsSettings();
  const s = parseObject(stored);
  if (!s) return defaults;
  return {
    voiceURI: typeof s.voiceURI === "string" && s.voiceURI !== "" ? s.voiceURI : defaults.voiceURI,
    voiceStyle: text(s.voiceStyle, defaults.voiceStyle),
    rate: number(s.rate, 0.5, 2, 1),
    pitch: number(s.pitch, 0.5, 2, 1),
    volume: number(s.volume, 0, 1, 1),
  };
}

// ---- TtsAccess --------------------------------------------------------------------------------

function readSpecialUser(value: unknown): SpecialUser | undefined {
  const u = fields(value);
  if (typeof u.username !== "string" || !kUsernamePattern.test(u.username) || typeof u.enabled !== "boolean") return undefined;
  // A speed or pitch of 0 (or not a number) is the default, not the slowest.
  const scale = (v: unknown) => {
    const n = Number(v);
    return clamp(n === 0 || Number.isNaN(n) ? 1 : n, 0.5, 2);
  };
  return {
    username: u.username,
    enabled: u.enabled,
    voiceURI: typeof u.voiceURI === "string" ? cutText(u.voiceURI, 500) : "",
    voiceStyle: text(u.voiceStyle, "default"),
    rate: scale(u.rate),
    pitch: scale(u.pitch),
    volume: number(u.volume, 0, 1, 1),
  };
}

function readFanClubLevel(a: Fields): number {
  if (a.fanClubLevel !== undefined) return number(a.fanClubLevel, 1, 50, 1);
  if (!Array.isArray(a.fanClubLevels)) return 1;
  const levels = a.fanClubLevels.filter((l): l is number => Number.isInteger(l) && l >= 1 && l <= 50);
  return Math.max(1, ...levels);
}

function readCommentTypes(value: unknown): CommentTypes {
  const t = fields(value);
  const chosen = t.period === true ? "period" : t.slash === true ? "slash" : "all";
  return Object.fromEntries(kCommentTypes.map((type) => [type, type === chosen])) as CommentTypes;
}

function readSpam(value: unknown, olderVersion: boolean): SpamSettings {
  const s = fields(value);
  const defaults = defaultTtsAccess().spam;
  let cooldownSeconds = number(s.cooldownSeconds, 0, 3600, defaults.cooldownSeconds);
  let queueLength = number(s.queueLength, 1, 100, defaults.queueLength);
  // The older defaults (15 s, 20 items) became 0 s and 100 items.
  if (olderVersion && cooldownSeconds === 15 && queueLength === 20) {
    cooldownSeconds = 0;
    queueLength = 100;
  }
  const language = typeof s.filterLanguage === "string" && /^[A-Za-z]{2,3}(-[A-Za-z]{2})?$/.test(s.filterLanguage)
    ? cutText(s.filterLanguage, 12)
    : defaults.filterLanguage;
  return {
    cooldownSeconds,
    queueLength,
    maxCommentLength: number(s.maxCommentLength, 1, 500, defaults.maxCommentLength),
    filterLetterSpam: s.filterLetterSpam !== false,
    filterMentions: s.filterMentions !== false,
    profanityFilter: s.profanityFilter !== false,
    blockOtherAlphabets: s.blockOtherAlphabets === true,
    filterLanguage: language,
    blockedWords: readWordList(s.blockedWords),
    allowedWords: readWordList(s.allowedWords),
  };
}

export function parseTtsAccess(stored: string | null): TtsAccess {
  const a = parseObject(stored);
  if (!a) return defaultTtsAccess();
  const p = fields(a.permissions);
  const specialUsers: SpecialUser[] = [];
  for (const entry of Array.isArray(a.specialUsers) ? a.specialUsers : []) {
    const user = readSpecialUser(entry);
    if (user) specialUsers.push(user);
    if (specialUsers.length === kMaxSpecialUsers) break;
  }
  return {
    version: 2,
    permissions: Object.fromEntries(kPermissionGroups.map((group) => [group, p[group] === true])) as Permissions,
    fanClubLevel: readFanClubLevel(a),
    topViewerCount: number(a.topViewerCount, 1, 3, 1),
    topLikerCount: number(a.topLikerCount, 1, 3, 1),
    specialUsers,
    commentTypes: readCommentTypes(a.commentTypes),
    template: typeof a.template === "string" ? cutText(a.template, 300) : kDefaultTemplate,
    spam: readSpam(a.spam, a.version !== 2),
  };
}

// ---- Saved messages ---------------------------------------------------------------------------

export function parseSavedMessages(stored: string | null): string[] {
  let value: unknown;
  try {
    value = stored === null ? [] : parseWellFormedJson(stored);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value
    .filter((m): m is string => typeof m === "string" && m.trim() !== "" && m.length <= 500)
    .slice(0, kMaxSavedMessages);
}

// ---- The active profile's speech settings -----------------------------------------------------

let settings = defaultTtsSettings();
let access = defaultTtsAccess();
let messages: string[] = [];

// When the script loads and after a profile switch.
export function loadSpeechSettings(): void {
  settings = parseTtsSettings(readSetting(kSettingsKey));
  access = parseTtsAccess(readSetting(kAccessKey));
  messages = parseSavedMessages(readSetting(kMessagesKey));
}

export function ttsSettings(): TtsSettings {
  return settings;
}

export function ttsAccess(): TtsAccess {
  return access;
}

export function savedMessages(): readonly string[] {
  return messages;
}

// The writers keep the new value in memory whatever happens; they throw when storage refuses it
// (the caller shows its own sentence).
export function saveTtsSettings(next: TtsSettings): void {
  settings = next;
  writeSetting(kSettingsKey, JSON.stringify(next));
}

export function saveTtsAccess(next: TtsAccess): void {
  access = next;
  writeSetting(kAccessKey, JSON.stringify(next));
}

// Saved messages are all or nothing: a refused write leaves memory as it was, too.
export function saveMessages(next: string[]): void {
  writeSetting(kMessagesKey, JSON.stringify(next));
  messages = next;
}
