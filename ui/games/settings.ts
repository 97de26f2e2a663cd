// The games' settings and player list: app-wide keys shared by every window and profile, read
// afresh by each reader and re-validated on every read. Fields this build does not know are kept
// and written back on the next save.
import { readKey, storage } from "../settings/storage";
import { cutText, isHexColour, parseWellFormedJson } from "../shell/text";

export const kGameSettingsKey = "gantrove.games.v1";
export const kGamePlayersKey = "gantrove.game.names.v1";

export const kMaxTitle = 60;
export const kMaxOptions = 10_000;
export const kMaxOptionText = 50;
export const kMaxOptionId = 80;
export const kMaxWeight = 1_000;
export const kMaxRules = 100;
export const kMaxLabel = 50;
export const kMaxCoins = 1_000_000;
export const kMaxPlayers = 500;
export const kMaxHandle = 24;
export const kMaxNickname = 40;

export const kPalette = ["#27c9df", "#ff5c9a", "#8b7cff", "#54d19a", "#f3b64b", "#eb6a56"] as const;

export type GameKind = "wheel" | "names";
export type RuleAction = "collect" | "spin" | "collect-spin";
export const kRuleActions: readonly RuleAction[] = ["collect", "spin", "collect-spin"];

export interface GameTriggers {
  follow: boolean;
  giftAny: boolean;
  // Empty, or 1 to 20 decimal digits.
  giftId: string;
  // 0 switches the coin test off.
  minGiftCoins: number;
}

export interface WheelOption {
  id: string;
  text: string;
  color: string;
  weight: number;
  [unknown: string]: unknown;
}

export interface GameGiftRule {
  id: string;
  label: string;
  giftId: string;
  minGiftCoins: number;
  action: RuleAction;
  [unknown: string]: unknown;
}

export interface WheelSettings {
  title: string;
  triggers: GameTriggers;
  options: WheelOption[];
  [unknown: string]: unknown;
}

export interface NamesSettings {
  title: string;
  triggers: GameTriggers;
  giftRules: GameGiftRule[];
  [unknown: string]: unknown;
}

export interface GameSettings {
  wheel: WheelSettings;
  names: NamesSettings;
}

export const kDefaultTitles: Record<GameKind, string> = { wheel: "Follow event wheel", names: "LIVE name spinner" };
const kDefaultOptionTexts = ["Choose a sound", "Do a dance", "Pick a game", "Tell a story"];

export function newId(): string {
  return crypto.randomUUID();
}

// Made once when the script starts, so they change from run to run until the settings are saved.
const kDefaultOptions: readonly WheelOption[] = kDefaultOptionTexts.map((text, i) => ({
  id: newId(),
  text,
  color: kPalette[i % kPalette.length]!,
  weight: 1,
}));

function defaultTriggers(): GameTriggers {
  return { follow: true, giftAny: false, giftId: "", minGiftCoins: 0 };
}

export function defaultGameSettings(): GameSettings {
  return {
    wheel: { title: kDefaultTitles.wheel, triggers: defaultTriggers(), options: kDefaultOptions.map((o) => ({ ...o })) },
    names: { title: kDefaultTitles.names, triggers: defaultTriggers(), giftRules: [] },
  };
}

type Fields = Record<string, unknown>;

function isRecord(value: unknown): value is Fields {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function isGiftId(value: unknown): value is string {
  return typeof value === "string" && /^[0-9]{1,20}$/.test(value);
}

function isWholeIn(value: unknown, min: number, max: number): value is number {
  return typeof value === "number" && Number.isInteger(value) && value >= min && value <= max;
}

// A number, numeric text or null (as 0), floored and clamped; anything else is 0, the default.
export function readCoins(value: unknown): number {
  if (value !== null && typeof value !== "number" && typeof value !== "string") return 0;
  const n = Number(value);
  return Number.isFinite(n) ? Math.min(kMaxCoins, Math.max(0, Math.floor(n))) : 0;
}

function readTriggers(stored: unknown): GameTriggers {
  const t = isRecord(stored) ? stored : {};
  const defaults = defaultTriggers();
  return {
    follow: typeof t.follow === "boolean" ? t.follow : defaults.follow,
    giftAny: typeof t.giftAny === "boolean" ? t.giftAny : defaults.giftAny,
    giftId: isGiftId(t.giftId) ? t.giftId : "",
    minGiftCoins: readCoins(t.minGiftCoins),
  };
}

function readTitle(stored: unknown, fallback: string): string {
  return typeof stored === "string" ? cutText(stored, kMaxTitle) : fallback;
}

function readOptions(stored: unknown): WheelOption[] {
  const kept: WheelOption[] = [];
  if (Array.isArray(stored)) {
    for (const entry of stored) {
      if (kept.length === kMaxOptions) break;
      if (!isRecord(entry)) continue;
      const { id, text, color, weight } = entry;
      if (typeof id !== "string" || id.length > kMaxOptionId || typeof text !== "string") continue;
      if (!isHexColour(color) || !isWholeIn(weight, 1, kMaxWeight)) continue;
      kept.push({ ...entry, id, text: cutText(text, kMaxOptionText), color, weight });
    }
  }
  return kept.length > 0 ? kept : kDefaultOptions.map((o) => ({ ...o }));
}

function readRules(stored: unknown): GameGiftRule[] {
  const kept: GameGiftRule[] = [];
  if (!Array.isArray(stored)) return kept;
  for (const entry of stored) {
    if (kept.length === kMaxRules) break;
    if (!isRecord(entry)) continue;
    const { id, label, giftId, minGiftCoins, action } = entry;
    if (typeof id !== "string" || typeof label !== "string") continue;
    if (!(giftId === "" || isGiftId(giftId)) || !isWholeIn(minGiftCoins, 0, kMaxCoins)) continue;
    if (!kRuleActions.includes(action as RuleAction)) continue;
    kept.push({ ...entry, id, label: cutText(label, kMaxLabel), giftId, minGiftCoins, action: action as RuleAction });
  }
  return kept;
}

function parse(text: string | null): unknown {
  try {
    return parseWellFormedJson(text ?? "{}");
  } catch {
    return undefined;
  }
}

export function loadGameSettings(): GameSettings {
  const stored = parse(readKey(kGameSettingsKey));
  if (stored === undefined) return defaultGameSettings();
  const member = (name: GameKind): Fields => {
    const value = isRecord(stored) ? stored[name] : undefined;
    return isRecord(value) ? value : {};
  };
  const wheel = member("wheel");
  const names = member("names");
  return {
    wheel: {
      ...wheel,
      title: readTitle(wheel.title, kDefaultTitles.wheel),
      triggers: readTriggers(wheel.triggers),
      options: readOptions(wheel.options),
    },
    names: {
      ...names,
      title: readTitle(names.title, kDefaultTitles.names),
      triggers: readTriggers(names.triggers),
      giftRules: readRules(names.giftRules),
    },
  };
}

// False when the storage refuses the write; the caller goes on with its copy.
export function saveGameSettings(settings: GameSettings): boolean {
  try {
    storage().setItem(kGameSettingsKey, JSON.stringify(settings));
    return true;
  } catch {
    return false;
  }
}

// ---- Players ------------------------------------------------------------------------------

// Handle -> nickname, in the order the handles were first added.
export type GamePlayers = Map<string, string>;

const kHandle = /^[A-Za-z0-9_.]{1,24}$/;

export function loadGamePlayers(): GamePlayers {
  const stored = parse(readKey(kGamePlayersKey));
  const players: GamePlayers = new Map();
  if (!isRecord(stored)) return players;
  const valid = Object.entries(stored).filter(([handle, nickname]) => kHandle.test(handle) && typeof nickname === "string");
  for (const [handle, nickname] of valid.slice(-kMaxPlayers)) players.set(handle, cutText(nickname as string, kMaxNickname));
  return players;
}

// A refusal of the storage is ignored: the window goes on with its copy.
export function saveGamePlayers(players: GamePlayers): void {
  try {
    // Written in the list's order (an object would put handles made of digits first).
    const entries = [...players].map(([handle, nickname]) => `${JSON.stringify(handle)}:${JSON.stringify(nickname)}`);
    storage().setItem(kGamePlayersKey, `{${entries.join(",")}}`);
  } catch {
    // see above
  }
}

// The fields of a LIVE event record the games read. Anything may be missing or of another type.
export interface GameEvent {
  type?: unknown;
  username?: unknown;
  nickname?: unknown;
  giftId?: unknown;
  giftName?: unknown;
  giftCoins?: unknown;
  test?: unknown;
}

// Adds (or renames) the event's sender and saves the list; false when the event names nobody.
export function addPlayer(players: GamePlayers, event: GameEvent): boolean {
  const name = typeof event.username === "string" ? event.username : "";
  const handle = cutText(name.startsWith("@") ? name.slice(1) : name, kMaxHandle);
  if (handle === "") return false;
  const nickname = typeof event.nickname === "string" && event.nickname !== "" ? event.nickname : handle;
  players.set(handle, cutText(nickname, kMaxNickname));
  while (players.size > kMaxPlayers) players.delete(players.keys().next().value as string);
  saveGamePlayers(players);
  return true;
}
