// The overlay record: one OBS browser source's settings, stored per profile under
// "gantrove.overlays" as a JSON list. The loader repairs what it reads field by field; a new
// overlay starts from other values than the loader's repairs (both are fixed, see the tables).
import { cutText, isHexColour } from "../shell/text";

export const kOverlayKinds = ["events", "likes", "likesGoal", "sharesGoal", "followersGoal", "timer", "nowPlaying"] as const;
export type OverlayKind = (typeof kOverlayKinds)[number];

export const kKindLabel: Record<OverlayKind, string> = {
  events: "Event alert",
  likes: "Likes counter",
  likesGoal: "Likes goal",
  sharesGoal: "Share goal",
  followersGoal: "New follower goal",
  timer: "Countdown timer",
  nowPlaying: "Now Playing",
};

export const kDefaultTitle: Record<OverlayKind, string> = {
  events: "Welcome alerts",
  likes: "LIVE Likes",
  likesGoal: "Likes goal",
  sharesGoal: "Share goal",
  followersGoal: "New follower goal",
  timer: "Countdown",
  nowPlaying: "Now Playing",
};

export const kEventKinds = ["join", "follow", "share", "like", "comment", "subscribe", "gift", "tts"] as const;
export type EventKind = (typeof kEventKinds)[number];
export const kWhenReached = ["keep", "increase", "double", "hide"] as const;
export type WhenReached = (typeof kWhenReached)[number];
export const kTimerCompletions = ["action", "disappear", "sound", "glow", "flash"] as const;
export type TimerCompletion = (typeof kTimerCompletions)[number];
export const kTextEffects = ["none", "rainbow", "purpleGlow", "textAura"] as const;
export type TextEffect = (typeof kTextEffects)[number];
export const kAnimations = ["fade", "slide", "pop"] as const;
export type Animation = (typeof kAnimations)[number];
export const kFonts = ["Segoe UI", "Arial", "Verdana", "Trebuchet MS", "Georgia", "Impact", "Comic Sans MS"] as const;

export const kMaxCount = 1_000_000_000;
export const kMaxAdjustSeconds = 86_400;
export const kMaxGiftIds = 500;

export interface TimerAdjustments {
  follow: number;
  like: number;
  share: number;
  giftCoin: number;
  gift: number;
  superFan: number;
  giftId: string;
}
export const kAdjustmentKeys = ["follow", "like", "share", "giftCoin", "gift", "superFan"] as const;

export interface NowPlayingFields {
  title: boolean;
  artist: boolean;
  album: boolean;
  artwork: boolean;
}

export interface OverlayConfig {
  id: string;
  name: string;
  kind: OverlayKind;
  title: string;
  target: number;
  whenReached: WhenReached;
  increaseBy: number;
  actionId: string;
  timerActionId: string;
  timerCompletion: TimerCompletion;
  timerSoundId: string;
  timerEffectSeconds: number;
  timerAdjustments: TimerAdjustments;
  goalRoomId: string;
  goalLastLikes: number;
  goalHandledTarget: number;
  goalHidden: boolean;
  durationSeconds: number;
  events: EventKind[];
  giftIds: string[];
  giftAny: boolean;
  nowPlayingFields: NowPlayingFields;
  nowPlayingLayout: "horizontal" | "vertical";
  message: string;
  showUsername: boolean;
  showProfilePicture: boolean;
  fallbackAvatar: string;
  showFor: "everyone" | "specificPerson";
  specificUsername: string;
  fontFamily: string;
  color: string;
  backgroundColor: string;
  textEffect: TextEffect;
  rainbowText: boolean;
  aura: "purple" | "none";
  bold: boolean;
  italic: boolean;
  animation: Animation;
  x: number;
  y: number;
  width: number;
  height: number;
  // Stored keys this version does not know are kept as they are.
  [unknown: string]: unknown;
}

// ---- Small readers -------------------------------------------------------------------------------

export function oneOf<T extends string>(list: readonly T[], value: unknown, fallback: T): T {
  return (list as readonly unknown[]).includes(value) ? (value as T) : fallback;
}

export function isGiftId(value: unknown): value is string {
  return typeof value === "string" && /^[0-9]{1,20}$/.test(value);
}

export function isFontFamily(value: unknown): value is string {
  return typeof value === "string" && /^[A-Za-z0-9_\s,'-]{1,60}$/.test(value);
}

export function isWebAddress(value: string): boolean {
  return /^https?:\/\//i.test(value);
}

function textCut(value: unknown, max: number, fallback = ""): string {
  return typeof value === "string" ? cutText(value, max) : fallback;
}

// A stored number: 0, a non-number and a missing value all take `fallback`, then the range holds.
function storedNumber(value: unknown, fallback: number, min: number, max: number, integer = false): number {
  const read = typeof value === "number" || (typeof value === "string" && value.trim() !== "") ? Number(value) : Number.NaN;
  const number = Number.isFinite(read) && read !== 0 ? read : fallback;
  return Math.min(max, Math.max(min, integer ? Math.round(number) : number));
}

// An entered number: rounded and limited; a non-number takes `fallback`.
export function enteredInteger(value: unknown, fallback: number, min: number, max: number): number {
  const read = typeof value === "number" || (typeof value === "string" && value.trim() !== "") ? Number(value) : Number.NaN;
  return Number.isFinite(read) ? Math.min(max, Math.max(min, Math.round(read))) : fallback;
}

export function readAdjustments(value: unknown): TimerAdjustments {
  const stored = typeof value === "object" && value !== null ? (value as Record<string, unknown>) : {};
  const adjustments = { giftId: isGiftId(stored.giftId) ? stored.giftId : "" } as TimerAdjustments;
  for (const key of kAdjustmentKeys) adjustments[key] = enteredInteger(stored[key], 0, -kMaxAdjustSeconds, kMaxAdjustSeconds);
  return adjustments;
}

// The effect and the two older fields that follow it.
export function effectFields(effect: TextEffect): Pick<OverlayConfig, "textEffect" | "rainbowText" | "aura"> {
  return { textEffect: effect, rainbowText: effect === "rainbow", aura: effect === "purpleGlow" ? "purple" : "none" };
}

function storedEffect(stored: Record<string, unknown>): TextEffect {
  if ((kTextEffects as readonly unknown[]).includes(stored.textEffect)) return stored.textEffect as TextEffect;
  if (stored.rainbowText === true) return "rainbow";
  return stored.aura === "purple" ? "purpleGlow" : "none";
}

// ---- The loader ----------------------------------------------------------------------------------

// One stored record, repaired; null when it is dropped (id, name or message not a text, events
// not a list).
export function readOverlay(value: unknown): OverlayConfig | null {
  if (typeof value !== "object" || value === null || Array.isArray(value)) return null;
  const stored = value as Record<string, unknown>;
  if (typeof stored.id !== "string" || typeof stored.name !== "string" || typeof stored.message !== "string") return null;
  if (!Array.isArray(stored.events)) return null;
  const kind = oneOf(kOverlayKinds, stored.kind, "events");
  const fields = stored.nowPlayingFields as Record<string, unknown> | null | undefined;
  const storedGiftIds = stored.giftIds;
  const giftIds = Array.isArray(storedGiftIds) ? storedGiftIds.filter(isGiftId).slice(0, kMaxGiftIds) : [];
  const fallbackAvatar = typeof stored.fallbackAvatar === "string" && isWebAddress(stored.fallbackAvatar) ? cutText(stored.fallbackAvatar, 500) : "";
  const known: OverlayConfig = {
    id: stored.id,
    name: cutText(stored.name, 40),
    kind,
    title: textCut(stored.title, 60, kDefaultTitle[kind]),
    target: storedNumber(stored.target, 100, 1, kMaxCount, true),
    whenReached: oneOf(kWhenReached, stored.whenReached, "keep"),
    increaseBy: storedNumber(stored.increaseBy, 100, 1, kMaxCount, true),
    actionId: textCut(stored.actionId, 80),
    timerActionId: textCut(stored.timerActionId, 80),
    timerCompletion: oneOf(kTimerCompletions, stored.timerCompletion, "glow"),
    timerSoundId: textCut(stored.timerSoundId, 100),
    timerEffectSeconds: storedNumber(stored.timerEffectSeconds, 5, 1, 60, true),
    timerAdjustments: readAdjustments(stored.timerAdjustments),
    goalRoomId: textCut(stored.goalRoomId, 120),
    goalLastLikes: storedNumber(stored.goalLastLikes, 0, 0, kMaxCount, true),
    goalHandledTarget: storedNumber(stored.goalHandledTarget, 0, 0, kMaxCount, true),
    goalHidden: stored.goalHidden === true,
    durationSeconds: storedNumber(stored.durationSeconds, 300, 1, 86_400, true),
    events: stored.events.filter((kind): kind is EventKind => (kEventKinds as readonly unknown[]).includes(kind)),
    giftIds,
    giftAny: typeof stored.giftAny === "boolean" ? stored.giftAny : storedGiftIds === undefined || (Array.isArray(storedGiftIds) && storedGiftIds.length === 0),
    nowPlayingFields: {
      title: fields?.title !== false,
      artist: fields?.artist !== false,
      album: fields?.album !== false,
      artwork: fields?.artwork !== false,
    },
    nowPlayingLayout: stored.nowPlayingLayout === "vertical" ? "vertical" : "horizontal",
    message: cutText(stored.message, 200),
    showUsername: stored.showUsername !== false,
    showProfilePicture: stored.showProfilePicture === true,
    fallbackAvatar,
    showFor: stored.showFor === "specificPerson" ? "specificPerson" : "everyone",
    specificUsername: typeof stored.specificUsername === "string" ? cutText(stored.specificUsername.replace(/^@+/, ""), 24) : "",
    fontFamily: isFontFamily(stored.fontFamily) ? stored.fontFamily : "Segoe UI",
    color: isHexColour(stored.color) ? stored.color : "#ffffff",
    backgroundColor: isHexColour(stored.backgroundColor) ? stored.backgroundColor : "#080d12",
    ...effectFields(storedEffect(stored)),
    bold: stored.bold !== false,
    italic: stored.italic === true,
    animation: oneOf(kAnimations, stored.animation, "fade"),
    x: storedNumber(stored.x, 0, 0, 100),
    y: storedNumber(stored.y, 0, 0, 100),
    width: storedNumber(stored.width, 560, 240, 1200),
    height: storedNumber(stored.height, 120, 80, 400),
  };
  const kept: Record<string, unknown> = {};
  for (const [key, field] of Object.entries(stored)) if (key !== "__proto__") kept[key] = field;
  return { ...kept, ...known };
}

// The stored list's text, repaired: unreadable text or a value that is not a list is empty.
export function readOverlays(text: string | null): OverlayConfig[] {
  if (text === null) return [];
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    return [];
  }
  if (!Array.isArray(value)) return [];
  return value.map(readOverlay).filter((overlay): overlay is OverlayConfig => overlay !== null);
}

// ---- New overlays ------------------------------------------------------------------------------

// The time in milliseconds, "-", and up to six base-36 characters of a random number: within the
// server's id rule (1 to 80 of A-Z, a-z, 0-9 and "-").
export function newOverlayId(now = Date.now(), random = Math.random()): string {
  return `${now}-${random.toString(36).slice(2, 8)}`;
}

export function newOverlay(id = newOverlayId()): OverlayConfig {
  return {
    id,
    name: "Welcome alerts",
    kind: "events",
    title: "Welcome alerts",
    target: 100,
    whenReached: "keep",
    increaseBy: 100,
    actionId: "",
    timerActionId: "",
    timerCompletion: "glow",
    timerSoundId: "",
    timerEffectSeconds: 5,
    timerAdjustments: { follow: 0, like: 0, share: 0, giftCoin: 0, gift: 0, superFan: 0, giftId: "" },
    goalRoomId: "",
    goalLastLikes: 0,
    goalHandledTarget: 0,
    goalHidden: false,
    durationSeconds: 300,
    events: [],
    giftIds: [],
    giftAny: false,
    nowPlayingFields: { title: true, artist: true, album: true, artwork: true },
    nowPlayingLayout: "horizontal",
    message: "{username} · {event}",
    showUsername: true,
    showProfilePicture: true,
    fallbackAvatar: "",
    showFor: "everyone",
    specificUsername: "",
    fontFamily: "Segoe UI",
    color: "#ffffff",
    backgroundColor: "#080d12",
    ...effectFields("none"),
    bold: true,
    italic: false,
    animation: "slide",
    x: 5,
    y: 5,
    width: 560,
    height: 120,
  };
}

// An independent copy (nested lists and records too).
export function copyOverlay(overlay: OverlayConfig): OverlayConfig {
  return structuredClone(overlay);
}
