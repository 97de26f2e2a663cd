// The sound alerts of a profile as pure rules: reading the stored list and the older sound
// assignments, the conversion of those assignments into alerts, matching an alert to an event, and
// the editing operations. Nothing here touches storage or the page.
import type { LiveEventRecord } from "../live/record";
import { cutText, parseWellFormedJson } from "../shell/text";
import type { LibrarySound } from "./library-types";
import { isMyInstantsPageUrl, isMyInstantsSoundUrl } from "./myinstants";

export const kAlertTriggers = ["follow", "share", "superFan", "gift"] as const;
export type AlertTrigger = (typeof kAlertTriggers)[number];

export interface CatalogSoundRef {
  name: string;
  audioUrl: string;
  pageUrl: string;
}

export interface SoundAlert {
  id: string;
  soundId: string;
  trigger: AlertTrigger;
  enabled: boolean;
  volume?: number;
  giftId?: string;
  screen: number;
  catalogSound?: CatalogSoundRef;
}

// One older assignment, as read: no event, or an event with its settings.
export type LegacyAssignment = "" | { event: string; enabled: boolean; volume: number; giftId?: string };

export const kMaxAlerts = 500;
const kLegacyEvents = ["follow", "share", "subscribe", "gift"];

export function isAlertId(value: unknown): value is string {
  return typeof value === "string" && /^[0-9a-zA-Z-]{1,100}$/.test(value);
}

export function isGiftIdText(value: unknown): value is string {
  return typeof value === "string" && /^[0-9]{1,20}$/.test(value);
}

// A volume from 0 to 1; anything but a finite number plays at 1.
export function clampVolume(value: unknown): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return 1;
  return Math.min(1, Math.max(0, value));
}

// The trigger an event name gives: "subscribe" reads as "superFan"; anything else is no trigger.
export function triggerOf(event: unknown): AlertTrigger | undefined {
  if (event === "subscribe") return "superFan";
  return (kAlertTriggers as readonly unknown[]).includes(event) ? (event as AlertTrigger) : undefined;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function parseJson(text: string | null): unknown {
  if (text === null) return undefined;
  try {
    return parseWellFormedJson(text);
  } catch {
    return undefined;
  }
}

function readCatalogSound(value: unknown): CatalogSoundRef | null {
  if (!isRecord(value)) return null;
  const { name, audioUrl, pageUrl } = value;
  if (typeof name !== "string" || name.length > 120) return null;
  if (!isMyInstantsSoundUrl(audioUrl) || !isMyInstantsPageUrl(pageUrl)) return null;
  return { name, audioUrl, pageUrl };
}

// One stored alert, or null when it breaks a rule.
export function readAlert(value: unknown): SoundAlert | null {
  if (!isRecord(value)) return null;
  const trigger = value.trigger === "subscribe" ? "superFan" : value.trigger;
  if (!isAlertId(value.id) || !isAlertId(value.soundId) || typeof value.enabled !== "boolean") return null;
  if (!(kAlertTriggers as readonly unknown[]).includes(trigger)) return null;
  if (value.giftId !== undefined && (trigger !== "gift" || !isGiftIdText(value.giftId))) return null;
  let catalogSound: CatalogSoundRef | undefined;
  if (value.catalogSound !== undefined) {
    const read = readCatalogSound(value.catalogSound);
    if (!read) return null;
    catalogSound = read;
  }
  const screen = Number.isInteger(value.screen) && (value.screen as number) >= 1 && (value.screen as number) <= 10;
  const alert: SoundAlert = {
    id: value.id,
    soundId: value.soundId,
    trigger: trigger as AlertTrigger,
    enabled: value.enabled,
    volume: clampVolume(value.volume),
    screen: screen ? (value.screen as number) : 1,
  };
  if (value.giftId !== undefined) alert.giftId = value.giftId as string;
  if (catalogSound) alert.catalogSound = catalogSound;
  return alert;
}

// The stored list: text that is no JSON list reads as empty; bad entries are dropped; the first
// 500 of the rest remain.
export function readAlerts(text: string | null): SoundAlert[] {
  const value = parseJson(text);
  if (!Array.isArray(value)) return [];
  const alerts: SoundAlert[] = [];
  for (const entry of value) {
    const alert = readAlert(entry);
    if (alert) alerts.push(alert);
    if (alerts.length === kMaxAlerts) break;
  }
  return alerts;
}

// The older map of sound id to assignment; anything but a JSON object reads as empty.
export function readLegacyAssignments(text: string | null): Map<string, LegacyAssignment> {
  const value = parseJson(text);
  const map = new Map<string, LegacyAssignment>();
  if (!isRecord(value)) return map;
  for (const [soundId, entry] of Object.entries(value)) {
    if (entry === "") map.set(soundId, "");
    else if (typeof entry === "string" && kLegacyEvents.includes(entry)) {
      map.set(soundId, { event: entry, enabled: true, volume: 1 });
    } else if (isRecord(entry) && typeof entry.event === "string" && kLegacyEvents.includes(entry.event)) {
      const read: LegacyAssignment = { event: entry.event, enabled: entry.enabled !== false, volume: clampVolume(entry.volume) };
      if (isGiftIdText(entry.giftId)) read.giftId = entry.giftId;
      map.set(soundId, read);
    }
  }
  return map;
}

function convertedAlert(soundId: string, trigger: AlertTrigger, enabled: boolean, volume: number): SoundAlert | null {
  const id = `legacy-${soundId}`;
  if (!isAlertId(id) || !isAlertId(soundId)) return null;
  return { id, soundId, trigger, enabled, volume, screen: 1 };
}

// The alerts the older assignments give: the assignments first, then, with a library, every
// library sound not assigned whose own event names a trigger.
export function convertLegacy(assignments: Map<string, LegacyAssignment>, library?: readonly LibrarySound[]): SoundAlert[] {
  const alerts: SoundAlert[] = [];
  const assigned = new Set<string>();
  for (const [soundId, entry] of assignments) {
    if (entry === "") continue;
    const trigger = triggerOf(entry.event);
    if (!trigger) continue;
    const alert = convertedAlert(soundId, trigger, entry.enabled, entry.volume);
    if (!alert) continue;
    if (trigger === "gift" && entry.giftId !== undefined) alert.giftId = entry.giftId;
    alerts.push(alert);
    assigned.add(soundId);
  }
  for (const sound of library ?? []) {
    if (assigned.has(sound.id)) continue;
    const trigger = triggerOf(sound.event);
    const alert = trigger ? convertedAlert(sound.id, trigger, true, 1) : null;
    if (alert) alerts.push(alert);
  }
  return alerts.slice(0, kMaxAlerts);
}

type EventLike = Pick<LiveEventRecord, "type" | "giftId" | "isSuperFan"> | string;

// Whether the alert plays for the event (a record or a bare event type).
export function soundAlertMatches(alert: SoundAlert, event: EventLike, masterOn: boolean): boolean {
  if (!masterOn || !alert.enabled) return false;
  const record = typeof event === "string" ? { type: event } : event;
  switch (alert.trigger) {
    case "follow":
    case "share":
      return record.type === alert.trigger;
    case "gift":
      if (record.type !== "gift") return false;
      return alert.giftId === undefined || ("giftId" in record && record.giftId === alert.giftId);
    case "superFan":
      return record.type === "subscribe" || (record.type === "comment" && "isSuperFan" in record && record.isSuperFan === true);
  }
}

function sameGift(a: string | undefined, b: string | undefined): boolean {
  return (a ?? "") === (b ?? "");
}

// Whether an alert with this sound, trigger and (for gifts) gift already exists.
export function alertExists(alerts: readonly SoundAlert[], soundId: string, trigger: AlertTrigger, giftId?: string): boolean {
  const gift = trigger === "gift" && isGiftIdText(giftId) ? giftId : undefined;
  return alerts.some(
    (alert) => alert.soundId === soundId && alert.trigger === trigger && (trigger !== "gift" || sameGift(alert.giftId, gift)),
  );
}

export function addSoundAlert(
  alerts: readonly SoundAlert[],
  soundId: string,
  trigger: AlertTrigger,
  giftId?: string,
  catalogSound?: CatalogSoundRef,
  newId: () => string = () => crypto.randomUUID(),
): SoundAlert[] {
  if (alertExists(alerts, soundId, trigger, giftId)) return [...alerts];
  const alert: SoundAlert = { id: newId(), soundId, trigger, enabled: true, screen: 1 };
  if (trigger === "gift" && isGiftIdText(giftId)) alert.giftId = giftId;
  if (catalogSound) alert.catalogSound = { ...catalogSound, name: cutText(catalogSound.name, 120) };
  return [...alerts, alert];
}

export function setSoundAlertEnabled(alerts: readonly SoundAlert[], id: string, on: boolean): SoundAlert[] {
  return alerts.map((alert) => (alert.id === id ? { ...alert, enabled: on } : alert));
}

export function setSoundAlertVolume(alerts: readonly SoundAlert[], id: string, volume: number): SoundAlert[] {
  return alerts.map((alert) => (alert.id === id ? { ...alert, volume: clampVolume(volume) } : alert));
}

export function removeSoundAlert(alerts: readonly SoundAlert[], id: string): SoundAlert[] {
  return alerts.filter((alert) => alert.id !== id);
}

// The record a catalogue alert plays when its sound is not in the library.
export function catalogRecord(soundId: string, ref: CatalogSoundRef): LibrarySound {
  return {
    id: soundId,
    name: ref.name,
    size: 0,
    duration: 0,
    favorite: false,
    event: "",
    source: "myinstants",
    audioUrl: ref.audioUrl,
    pageUrl: ref.pageUrl,
  };
}
