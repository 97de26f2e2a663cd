// What one change in the overlay editor does to the edited record. Each rule takes the record
// and the entered value and answers the changed record; the page applies it to its copy and marks
// the copy unsaved.
import { cutText, isHexColour } from "../shell/text";
import {
  effectFields,
  enteredInteger,
  isFontFamily,
  isGiftId,
  isWebAddress,
  kAdjustmentKeys,
  kAnimations,
  kDefaultTitle,
  kEventKinds,
  kMaxAdjustSeconds,
  kMaxCount,
  kOverlayKinds,
  kTextEffects,
  kTimerCompletions,
  kWhenReached,
  oneOf,
  type EventKind,
  type NowPlayingFields,
  type OverlayConfig,
  type TimerAdjustments,
} from "./records";

// What a change needs to know besides the record.
export interface EditContext {
  // The like counter now: a new goal target starts counting from here.
  likes: number;
}

export type Edit =
  | { field: "name" | "title" | "message" | "actionId" | "timerActionId" | "timerSoundId" | "fallbackAvatar" | "specificUsername" | "fontFamily"; value: string }
  | { field: "color" | "backgroundColor"; value: string }
  | { field: "kind" | "whenReached" | "timerCompletion" | "nowPlayingLayout" | "showFor" | "textEffect" | "animation"; value: string }
  | { field: "target" | "increaseBy" | "timerEffectSeconds" | "durationSeconds"; value: unknown }
  | { field: "x" | "y" | "width"; value: number }
  | { field: "showUsername" | "showProfilePicture" | "bold" | "italic"; value: boolean }
  | { field: "event"; kind: EventKind; on: boolean }
  | { field: "giftAny"; on: boolean }
  | { field: "gift"; id: string; on: boolean }
  | { field: "nowPlayingField"; part: keyof NowPlayingFields; on: boolean }
  | { field: "adjustment"; key: keyof TimerAdjustments; value: unknown };

function toggled<T>(list: readonly T[], item: T, on: boolean): T[] {
  const without = list.filter((entry) => entry !== item);
  return on ? [...without, item] : without;
}

function adjustment(adjustments: TimerAdjustments, key: keyof TimerAdjustments, value: unknown): TimerAdjustments {
  if (key === "giftId") return { ...adjustments, giftId: isGiftId(value) ? value : "" };
  if (!(kAdjustmentKeys as readonly string[]).includes(key)) return adjustments;
  return { ...adjustments, [key]: enteredInteger(value, 0, -kMaxAdjustSeconds, kMaxAdjustSeconds) };
}

function kindChange(record: OverlayConfig, value: string): OverlayConfig {
  const kind = oneOf(kOverlayKinds, value, "events");
  // A title the user never changed follows the kind.
  const title = record.title === kDefaultTitle[record.kind] ? kDefaultTitle[kind] : record.title;
  return { ...record, kind, title };
}

function textChange(record: OverlayConfig, field: string, value: string): OverlayConfig {
  switch (field) {
    case "name":
      return { ...record, name: cutText(value.trim(), 40) || "Untitled overlay" };
    case "title":
      return { ...record, title: cutText(value, 60) };
    case "message":
      return { ...record, message: cutText(value, 200) };
    case "actionId":
    case "timerActionId":
      return { ...record, [field]: cutText(value, 80) };
    case "timerSoundId":
      return { ...record, timerSoundId: cutText(value, 100) };
    case "fallbackAvatar":
      return { ...record, fallbackAvatar: isWebAddress(value) ? cutText(value, 500) : "" };
    case "specificUsername":
      return { ...record, specificUsername: cutText(value.replace(/^@+/, "").replace(/[^A-Za-z0-9_.]/g, ""), 24) };
    case "fontFamily":
      return { ...record, fontFamily: isFontFamily(value) ? value : "Segoe UI" };
    case "color":
      return { ...record, color: isHexColour(value) ? value : "#ffffff" };
    case "backgroundColor":
      return { ...record, backgroundColor: isHexColour(value) ? value : "#080d12" };
  }
  return record;
}

export function applyEdit(record: OverlayConfig, edit: Edit, context: EditContext): OverlayConfig {
  switch (edit.field) {
    case "kind":
      return kindChange(record, edit.value);
    case "whenReached":
      return { ...record, whenReached: oneOf(kWhenReached, edit.value, "keep") };
    case "timerCompletion":
      return { ...record, timerCompletion: oneOf(kTimerCompletions, edit.value, "glow") };
    case "nowPlayingLayout":
      return { ...record, nowPlayingLayout: edit.value === "vertical" ? "vertical" : "horizontal" };
    case "showFor":
      return { ...record, showFor: edit.value === "specificPerson" ? "specificPerson" : "everyone" };
    case "textEffect":
      return { ...record, ...effectFields(oneOf(kTextEffects, edit.value, "none")) };
    case "animation":
      return { ...record, animation: oneOf(kAnimations, edit.value, record.animation) };
    case "target":
      // A new target is a new goal: it counts from the likes of now and may be reached again.
      return {
        ...record,
        target: enteredInteger(edit.value, 1, 1, kMaxCount),
        goalLastLikes: context.likes,
        goalHandledTarget: 0,
        goalHidden: false,
      };
    case "increaseBy":
      return { ...record, increaseBy: enteredInteger(edit.value, 1, 1, kMaxCount) };
    case "timerEffectSeconds":
      return { ...record, timerEffectSeconds: enteredInteger(edit.value, 5, 1, 60) };
    case "durationSeconds":
      return { ...record, durationSeconds: enteredInteger(edit.value, 1, 1, 86_400) };
    case "x":
    case "y":
    case "width":
      // As entered: the loader and the overlay page limit it.
      return { ...record, [edit.field]: edit.value };
    case "showUsername":
    case "showProfilePicture":
    case "bold":
    case "italic":
      return { ...record, [edit.field]: edit.value };
    case "event":
      return (kEventKinds as readonly string[]).includes(edit.kind) ? { ...record, events: toggled(record.events, edit.kind, edit.on) } : record;
    case "giftAny":
      return { ...record, giftAny: edit.on, giftIds: edit.on ? [] : record.giftIds };
    case "gift":
      return isGiftId(edit.id) ? { ...record, giftAny: false, giftIds: toggled(record.giftIds, edit.id, edit.on) } : record;
    case "nowPlayingField":
      return { ...record, nowPlayingFields: { ...record.nowPlayingFields, [edit.part]: edit.on } };
    case "adjustment":
      return { ...record, timerAdjustments: adjustment(record.timerAdjustments, edit.key, edit.value) };
    default:
      return textChange(record, edit.field, edit.value);
  }
}

// The placeholders the template buttons insert, and the template's cap.
export const kPlaceholders = ["{username}", "{nickname}", "{event}", "{message}", "{gift}", "{quantity}"] as const;
export const kMaxMessage = 200;

// Inserts `placeholder` over the selection [start, end) of `message`; null when the result would
// pass the cap (nothing is inserted then).
export function insertPlaceholder(message: string, start: number, end: number, placeholder: string): { message: string; cursor: number } | null {
  const next = message.slice(0, start) + placeholder + message.slice(end);
  if (next.length > kMaxMessage) return null;
  return { message: next, cursor: start + placeholder.length };
}
