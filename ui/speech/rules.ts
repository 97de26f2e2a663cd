// Who may be read aloud and what is read: the viewers' activity ranking, the eligibility test, the
// comment filter and the spoken-sentence template. Pure functions over a LIVE record and the
// profile's speech access settings.
import { cutText } from "../shell/text";
import { spokenName } from "./spoken";

// What speech reads of a LIVE record (the LIVE pipeline's record has these fields and more).
export interface SpeechEvent {
  type: string;
  username: string;
  nickname?: string;
  message?: string;
  test?: boolean;
  quantity?: number;
  isFollower?: boolean;
  isSuperFan?: boolean;
  isModerator?: boolean;
  fanClubLevel?: number;
}

export const kPermissionGroups = ["followers", "superFans", "fanClub", "topViewers", "topLikers", "moderators", "allUsers"] as const;
export type PermissionGroup = (typeof kPermissionGroups)[number];
export type Permissions = Record<PermissionGroup, boolean>;

export const kCommentTypes = ["all", "period", "slash"] as const;
export type CommentType = (typeof kCommentTypes)[number];
export type CommentTypes = Record<CommentType, boolean>;

export interface SpamSettings {
  cooldownSeconds: number;
  queueLength: number;
  maxCommentLength: number;
  filterLetterSpam: boolean;
  filterMentions: boolean;
  profanityFilter: boolean;
  blockOtherAlphabets: boolean;
  filterLanguage: string;
  blockedWords: string[];
  allowedWords: string[];
}

export interface AccessRules {
  permissions: Permissions;
  fanClubLevel: number;
  topViewerCount: number;
  topLikerCount: number;
  specialUsers: readonly { username: string; enabled: boolean }[];
}

// ---- Activity ---------------------------------------------------------------------------------

export type ActivityMap = Map<string, { activity: number; likes: number }>;

// "@Name" and "name" are one viewer.
export function handleOf(username: string): string {
  return username.replace(/^@/, "").toLowerCase();
}

export function recordViewerActivity(map: ActivityMap, event: SpeechEvent): void {
  const handle = handleOf(event.username);
  if (handle === "") return;
  const entry = map.get(handle) ?? { activity: 0, likes: 0 };
  entry.activity += 1;
  if (event.type === "like") entry.likes += event.quantity ?? 1;
  map.set(handle, entry);
}

// The viewer's place from 1 (highest value first, ties by handle), or undefined when the viewer
// has nothing counted.
export function viewerRank(map: ActivityMap, handle: string, by: "activity" | "likes"): number | undefined {
  const ranked = [...map].filter(([, entry]) => entry[by] > 0);
  ranked.sort(([a, x], [b, y]) => y[by] - x[by] || (a < b ? -1 : a > b ? 1 : 0));
  const place = ranked.findIndex(([name]) => name === handle);
  return place < 0 ? undefined : place + 1;
}

// ---- Eligibility ------------------------------------------------------------------------------

export interface Ranks {
  activity?: number;
  likes?: number;
}

export function mayUseSpeech(event: SpeechEvent, rules: AccessRules, ranks: Ranks): boolean {
  const handle = handleOf(event.username);
  const special = rules.specialUsers.find((user) => handleOf(user.username) === handle);
  if (special) return special.enabled;
  const p = rules.permissions;
  const within = (rank: number | undefined, count: number) => rank !== undefined && rank <= count;
  return (
    p.allUsers ||
    (p.followers && event.isFollower === true) ||
    (p.superFans && event.isSuperFan === true) ||
    (p.fanClub && (event.fanClubLevel ?? 0) >= rules.fanClubLevel) ||
    (p.moderators && event.isModerator === true) ||
    (p.topViewers && within(ranks.activity, rules.topViewerCount)) ||
    (p.topLikers && within(ranks.likes, rules.topLikerCount))
  );
}

export function setSpeechPermission(permissions: Permissions, group: PermissionGroup, on: boolean): Permissions {
  const next = { ...permissions, [group]: on };
  if (on && group === "allUsers") for (const other of kPermissionGroups) next[other] = other === "allUsers";
  else if (on) next.allUsers = false;
  return next;
}

export function setCommentType(types: CommentTypes, chosen: CommentType, selected: boolean): CommentTypes {
  if (!selected) return types;
  return { all: chosen === "all", period: chosen === "period", slash: chosen === "slash" };
}

// ---- Comment filter ---------------------------------------------------------------------------

// Common English swear words and slurs, matched as whole words.
const kProfanity = new Set([
  "fuck", "fucking", "fucker", "motherfucker", "shit", "bullshit", "bitch", "bastard", "asshole", "dick",
  "cunt", "pussy", "whore", "slut", "fag", "faggot", "nigger", "retard",
]);

// The scripts a filter language allows besides Latin.
const kLanguageScripts: Record<string, readonly string[]> = {
  ru: ["Cyrillic"], uk: ["Cyrillic"], bg: ["Cyrillic"], sr: ["Cyrillic"],
  el: ["Greek"],
  ar: ["Arabic"], fa: ["Arabic"], ur: ["Arabic"],
  he: ["Hebrew"], yi: ["Hebrew"],
  hi: ["Devanagari"], bn: ["Bengali"], th: ["Thai"], ko: ["Hangul"],
  ja: ["Hiragana", "Katakana", "Han"], zh: ["Han"],
};

function prefixRule(text: string, types: CommentTypes): string | undefined {
  if (text === "") return undefined;
  if (types.all) return text;
  const prefix = types.period ? "." : "/";
  if (!text.startsWith(prefix)) return undefined;
  return text.slice(1).trim() || undefined;
}

function isLetterSpam(text: string): boolean {
  if (/(.)\1{4,}/isu.test(text)) return true;
  return /(?<![\w])(\w{1,3})(?:\s+\1){3,}(?![\w])/i.test(text);
}

function hasOtherAlphabet(text: string, language: string): boolean {
  const allowed = ["Latin", ...(kLanguageScripts[language.slice(0, 2).toLowerCase()] ?? [])];
  const scripts = allowed.map((script) => new RegExp(`\\p{Script=${script}}`, "u"));
  for (const letter of text.match(/\p{L}/gu) ?? []) if (!scripts.some((script) => script.test(letter))) return true;
  return false;
}

function hasBlockedWord(text: string, spam: SpamSettings): boolean {
  const allowed = new Set(spam.allowedWords);
  const blocked = new Set(spam.blockedWords);
  for (const word of text.toLowerCase().match(/[\p{L}\p{N}]+/gu) ?? []) {
    if (allowed.has(word)) continue;
    if (blocked.has(word) || (spam.profanityFilter && kProfanity.has(word))) return true;
  }
  return false;
}

// The text to read of a comment, or undefined when it is not to be read.
export function filterComment(text: string, types: CommentTypes, spam: SpamSettings): string | undefined {
  const trimmed = text.trim();
  if ([...trimmed].length > spam.maxCommentLength) return undefined;
  const result = prefixRule(trimmed, types);
  if (result === undefined) return undefined;
  if (spam.filterMentions && /@[A-Za-z0-9_.]+/.test(trimmed)) return undefined;
  if (spam.filterLetterSpam && isLetterSpam(trimmed)) return undefined;
  if (spam.blockOtherAlphabets && hasOtherAlphabet(trimmed, spam.filterLanguage)) return undefined;
  if (hasBlockedWord(trimmed, spam)) return undefined;
  return result;
}

// ---- Template ---------------------------------------------------------------------------------

export const kDefaultTemplate = "{nickname} says {content}";

// Fills {nickname}, {username} and {content} (any letter case) in one pass, so a comment that
// holds "{nickname}" is read as written.
export function fillSpeechTemplate(template: string, event: SpeechEvent, content: string): string {
  const nickname = event.nickname?.trim() ?? "";
  const values: Record<string, () => string> = {
    nickname: () => spokenName(nickname !== "" ? nickname : event.username),
    username: () => spokenName(event.username, true),
    content: () => content,
  };
  const filled = template.replace(/\{(nickname|username|content)\}/gi, (_, name: string) => values[name.toLowerCase()]!());
  return cutText(filled.trim(), 500);
}
