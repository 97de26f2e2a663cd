// The one message from the front end to the pages OBS shows: the nineteen kinds of overlay event
// with their fields, the wording of an event, and the common road to "publish_overlay_event".
// The host checks, encodes and broadcasts the event; this side only builds it.
import { inHost, invoke } from "../host/bridge";
import type { LiveEventRecord } from "../live/record";

declare module "../host/commands" {
  interface Commands {
    // Answers how many event streams took the event (for overlayTest and nowPlaying, of those
    // registered under its overlay id).
    publish_overlay_event: { args: { event: OverlayEvent }; result: number };
  }
}

// What every kind may carry: the human label that `publishOverlayEvent` adds.
interface Labelled {
  eventLabel?: string;
}

// The seven LIVE kinds: the pipeline's record as it is, always with `test` false.
export type LiveOverlayEvent = Omit<LiveEventRecord, "test"> & Labelled & { test: false };

export const kSampleTypes = ["tts", "join", "like", "gift", "share", "follow", "comment", "subscribe"] as const;
export type SampleType = (typeof kSampleTypes)[number];

export const kTimerCompletions = ["action", "disappear", "sound", "glow", "flash"] as const;
export type TimerCompletion = (typeof kTimerCompletions)[number];

export interface OverlayMetrics {
  likes: number;
  shares: number;
  followers: number;
}

// Speech, sound and image kinds.
export interface TtsEvent extends Labelled {
  type: "tts";
  username: string;
  message: string;
}
export interface SoundStopEvent extends Labelled {
  type: "soundStop";
  id?: string;
}
export interface SoundVolumeEvent extends Labelled {
  type: "soundVolume";
  volume: number;
  url: string;
}
export interface SoundPlaybackEvent extends Labelled {
  type: "soundPlayback";
  id: string;
  // "/audio/<id>", an https MyInstants sound under "/media/sounds/", or "/test-sound.wav" for an
  // id beginning "test-screen-".
  url: string;
  volume: number;
  // 1 to 10; absent: every screen.
  screen?: number;
}
export interface ImagePlaybackEvent extends Labelled {
  type: "imagePlayback";
  id: string;
  url: string;
  screen: number;
  durationSeconds: number;
}
export interface SoundOutputEnabledEvent extends Labelled {
  type: "soundOutputEnabled";
  enabled: boolean;
}

// Overlay kinds. `overlayId` is 1 to 80 characters of A-Z, a-z, 0-9 and "-".
export interface OverlayConfigEvent extends Labelled {
  type: "overlayConfig";
  overlayId: string;
  // The whole overlay record, as the overlay manager keeps it.
  config: object;
}
export interface OverlayTestEvent extends Labelled {
  type: "overlayTest";
  overlayId: string;
  sampleType: SampleType;
}
export interface NowPlayingEvent extends Labelled {
  type: "nowPlaying";
  overlayId: string;
  player?: string;
  title?: string;
  artist?: string;
  album?: string;
  // A data URL, or an https or file URL; null when there is none.
  artwork?: string | null;
  test?: true;
}
export interface OverlayMetricsEvent extends Labelled {
  type: "overlayMetrics";
  metrics: OverlayMetrics;
}
export interface LikesGoalStateEvent extends Labelled {
  type: "likesGoalState";
  overlayId: string;
  target: number;
  title: string;
  hidden: boolean;
}
export interface OverlayTimerEvent extends Labelled {
  type: "overlayTimer";
  overlayId: string;
  title: string;
  remainingMs: number;
  running: boolean;
  // Milliseconds since 1970; 0 when not running / when never completed.
  deadlineAt: number;
  completedAt: number;
  completion: TimerCompletion;
  effectDurationSeconds: number;
}

export type OverlayEvent =
  | LiveOverlayEvent
  | TtsEvent
  | SoundStopEvent
  | SoundVolumeEvent
  | SoundPlaybackEvent
  | ImagePlaybackEvent
  | SoundOutputEnabledEvent
  | OverlayConfigEvent
  | OverlayTestEvent
  | NowPlayingEvent
  | OverlayMetricsEvent
  | LikesGoalStateEvent
  | OverlayTimerEvent;

export type OverlayEventKind = OverlayEvent["type"];

export const kOverlayEventKinds = [
  "join", "like", "gift", "share", "follow", "comment", "subscribe", "tts", "soundStop", "soundVolume",
  "soundPlayback", "imagePlayback", "nowPlaying", "overlayTest", "overlayTimer", "overlayConfig",
  "overlayMetrics", "likesGoalState", "soundOutputEnabled",
] as const satisfies readonly OverlayEventKind[];

const kWording: Record<string, string> = {
  join: "joined",
  follow: "followed",
  share: "shared",
  like: "liked",
  comment: "commented",
  subscribe: "subscribed",
  gift: "sent a gift",
  tts: "sent a message",
};

// The human wording of an event: "<gift name> × <quantity>" for a named gift (quantity 1 when
// missing or zero), else the type's verb, else the type itself ("event" when empty). An empty
// gift name counts as none.
export function labelForEvent(type: string, giftName?: string, quantity?: number): string {
  if (type === "gift" && typeof giftName === "string" && giftName !== "") return `${giftName} × ${quantity || 1}`;
  return Object.hasOwn(kWording, type) ? kWording[type]! : type || "event";
}

function labelOf(event: OverlayEvent): string {
  const fields = event as Partial<Record<"giftName" | "quantity", unknown>>;
  const type = event.type === "overlayTest" ? event.sampleType : event.type;
  const giftName = "giftName" in event && typeof fields.giftName === "string" ? fields.giftName : undefined;
  const quantity = "quantity" in event && typeof fields.quantity === "number" ? fields.quantity : 1;
  return labelForEvent(type, giftName, quantity);
}

// The common road to the overlay pages: inside the desktop host only, the event with its
// `eventLabel`, neither awaited nor reported (a refused or failed publish is dropped). The
// argument is serialised before this returns, so the caller may change the object afterwards.
export function publishOverlayEvent(event: OverlayEvent): void {
  if (!inHost()) return;
  invoke("publish_overlay_event", { event: { ...event, eventLabel: labelOf(event) } }).catch(() => {});
}

// The overlay event of a LIVE record: the whole record with its own type.
export function liveOverlayEvent(record: LiveEventRecord): LiveOverlayEvent {
  return { ...record, test: false };
}
