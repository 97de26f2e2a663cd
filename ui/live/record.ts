// The front end's LIVE event record and connection status, and the pure reader that turns one
// "live-event" payload from the host into a record. Nothing here touches the page or storage.
import { cutText } from "../shell/text";

// In this order: the type filter's and the test entry's order.
export const kEventTypes = ["join", "follow", "share", "like", "comment", "subscribe", "gift"] as const;
export type LiveEventType = (typeof kEventTypes)[number];

// One LIVE event as the front end keeps it. Optional fields are absent, never null, when unknown.
// Two records that arrive within one millisecond share an id: nothing may be keyed by it.
export interface LiveEventRecord {
  id: string;
  type: LiveEventType;
  username: string;
  nickname?: string;
  timestamp: number;
  test: boolean;
  message?: string;
  giftId?: string;
  giftName?: string;
  giftCoins?: number;
  quantity?: number;
  totalLikes?: number;
  avatarUrl?: string;
  isFollower?: boolean;
  isSuperFan?: boolean;
  isModerator?: boolean;
  fanClubLevel?: number;
}

export const kLiveStates = ["disconnected", "connecting", "reconnecting", "connected", "error"] as const;
export type LiveState = (typeof kLiveStates)[number];

// The connection status the host reports ("live-status", and the answer of the LIVE commands).
export interface LiveStatus {
  state: LiveState;
  username: string;
  message: string;
  roomId: string;
  viewerCount: number;
}

export const kInitialStatus: Readonly<LiveStatus> = {
  state: "disconnected",
  username: "",
  message: "Not connected",
  roomId: "",
  viewerCount: 0,
};

export const kMaxId = 80;
export const kMaxName = 100;
export const kMaxMessage = 500;
export const kMaxGiftName = 80;
export const kMaxAvatarUrl = 500;
export const kMaxQuantity = 1_000_000;
export const kMaxTotalLikes = 1_000_000_000;
export const kMaxGiftCoins = 4_294_967_295;
// The web platform's date range: a time beyond it makes Intl.DateTimeFormat throw, so it counts
// as no time at all.
export const kMaxTime = 8.64e15;

const kGiftIdPattern = /^[0-9]{1,20}$/;
const kAvatarPattern = /^https?:\/\//i;

export function isEventType(value: unknown): value is LiveEventType {
  return typeof value === "string" && (kEventTypes as readonly string[]).includes(value);
}

export function isGiftId(value: unknown): value is string {
  return typeof value === "string" && kGiftIdPattern.test(value);
}

// A number the clock and the date formatter can both use.
export function isTime(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value) && Math.abs(value) <= kMaxTime;
}

function text(value: unknown, max: number): string | undefined {
  return typeof value === "string" ? cutText(value, max) : undefined;
}

function safeIntegerIn(value: unknown, min: number, max: number): number | undefined {
  return Number.isSafeInteger(value) && (value as number) >= min && (value as number) <= max
    ? (value as number)
    : undefined;
}

function flag(value: unknown): boolean | undefined {
  return typeof value === "boolean" ? value : undefined;
}

function quantity(value: unknown): number | undefined {
  if (typeof value !== "number" || !Number.isFinite(value)) return undefined;
  return Math.min(kMaxQuantity, Math.max(1, value));
}

function totalLikes(value: unknown): number | undefined {
  return Number.isSafeInteger(value) && (value as number) >= 0 ? Math.min(kMaxTotalLikes, value as number) : undefined;
}

function avatarUrl(value: unknown): string | undefined {
  return typeof value === "string" && kAvatarPattern.test(value) ? cutText(value, kMaxAvatarUrl) : undefined;
}

// The record of one "live-event" payload, or null for a payload that is not an object, names no
// known type or has no text user name. A number is never taken where text belongs, nor text
// where a number belongs; `now` stands in for a missing time and for the host's numeric id.
export function normaliseLiveEvent(payload: unknown, now: number): LiveEventRecord | null {
  if (typeof payload !== "object" || payload === null || Array.isArray(payload)) return null;
  const p = payload as Record<string, unknown>;
  if (!isEventType(p.type) || typeof p.username !== "string") return null;
  const record: LiveEventRecord = {
    id: text(p.id, kMaxId) ?? String(now),
    type: p.type,
    username: cutText(p.username, kMaxName),
    timestamp: isTime(p.timestamp) ? p.timestamp : now,
    test: false,
  };
  const optional: Omit<LiveEventRecord, "id" | "type" | "username" | "timestamp" | "test"> = {
    nickname: text(p.nickname, kMaxName),
    message: text(p.message, kMaxMessage),
    giftId: isGiftId(p.giftId) ? p.giftId : undefined,
    giftName: text(p.giftName, kMaxGiftName),
    giftCoins: safeIntegerIn(p.giftCoins, 0, kMaxGiftCoins),
    quantity: quantity(p.quantity),
    totalLikes: totalLikes(p.totalLikes),
    avatarUrl: avatarUrl(p.avatarUrl),
    isFollower: flag(p.isFollower),
    isSuperFan: flag(p.isSuperFan),
    isModerator: flag(p.isModerator),
    fanClubLevel: safeIntegerIn(p.fanClubLevel, 1, 50),
  };
  // Absent, never undefined: the record is stored and published as JSON and compared in tests.
  for (const [key, value] of Object.entries(optional)) if (value === undefined) delete optional[key as keyof typeof optional];
  return Object.assign(record, optional);
}

// The status as the host sent it, every other field of the expected type (a missing or mistyped
// one takes its empty value). Null when the payload is not an object or names no known state.
export function readLiveStatus(payload: unknown): LiveStatus | null {
  if (typeof payload !== "object" || payload === null) return null;
  const p = payload as Record<string, unknown>;
  if (!(kLiveStates as readonly unknown[]).includes(p.state)) return null;
  return {
    state: p.state as LiveState,
    username: typeof p.username === "string" ? p.username : "",
    message: typeof p.message === "string" ? p.message : "",
    roomId: typeof p.roomId === "string" ? p.roomId : "",
    viewerCount: typeof p.viewerCount === "number" && Number.isFinite(p.viewerCount) ? p.viewerCount : 0,
  };
}
