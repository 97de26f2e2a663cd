// Actions as they are stored and read: triggers and their labels, the reader of the stored list
// (a whole action is dropped for one bad field or step), the cooldown store's reader and the
// cooldown rule. Pure: nothing here touches the page, storage or the host.
import { kEventTypes, type LiveEventType } from "../live/record";
import { servicesFor } from "./home-assistant";
import { storedList } from "../settings/storage";
import { parseWellFormedJson } from "../shell/text";

export const kActionsKey = "gantrove.automations";
export const kCooldownsKey = "gantrove.automation-cooldowns";

export const kMaxActions = 50;
export const kMaxSteps = 30;
export const kMaxActionName = 40;
export const kMaxGiftName = 80;
export const kMaxHotkey = 40;
export const kMaxStepValue = 500;
export const kMaxImageName = 120;
export const kMaxCooldownSeconds = 3600;
export const kMaxMinGiftCoins = 1_000_000_000;
export const kDefaultDisplaySeconds = 5;

export const kTriggers = ["manual", ...kEventTypes, "likesGoalReached", "timerFinished"] as const;
export type Trigger = (typeof kTriggers)[number];
export type TriggerMode = "all" | "random";
export const kGiftMatchTypes = ["exact_gift", "min_coins", "any_gift"] as const;
export type GiftMatchType = (typeof kGiftMatchTypes)[number];

// Every step type a stored action may hold, in the add select's order.
export const kStepTypes = [
  "speak",
  "sound",
  "image",
  "stop",
  "notification",
  "delay",
  "program",
  "keystroke",
  "light",
  "lightOff",
  "homeAssistant",
  "obsScene",
  "obsText",
  "obsMute",
] as const;
export type StepType = (typeof kStepTypes)[number];

// The label of every type, shown on step rows also for a kind this build does not run.
export const kStepLabels: Readonly<Record<StepType, string>> = {
  speak: "Speak text",
  sound: "Play sound",
  image: "Show image",
  stop: "Stop sounds",
  notification: "Show notification",
  delay: "Wait",
  program: "Open program or script",
  keystroke: "Send keystroke",
  light: "Set light color",
  lightOff: "Turn light off",
  homeAssistant: "Home Assistant action",
  obsScene: "Switch OBS scene",
  obsText: "Set OBS text",
  obsMute: "Mute OBS audio",
};

export interface ActionStep {
  id: string;
  type: StepType;
  value: string;
  deviceId?: string;
  brightness?: number;
  effect?: string;
  screen?: number;
  duration?: number;
  // Fields this build does not know travel unchanged.
  [other: string]: unknown;
}

export interface Action {
  id: string;
  name: string;
  trigger: Trigger;
  triggerMode: TriggerMode;
  enabled: boolean;
  minGiftQuantity: number;
  giftMatchType: GiftMatchType;
  minGiftCoins: number;
  giftId: string;
  giftName: string;
  hotkey: string;
  cooldownSeconds: number;
  steps: ActionStep[];
  [other: string]: unknown;
}

export function isTrigger(value: unknown): value is Trigger {
  return typeof value === "string" && (kTriggers as readonly string[]).includes(value);
}

export function isLiveTrigger(trigger: Trigger): trigger is LiveEventType {
  return (kEventTypes as readonly string[]).includes(trigger);
}

export function triggerLabel(trigger: Trigger): string {
  switch (trigger) {
    case "manual":
      return "Manual";
    case "likesGoalReached":
      return "Likes goal reached";
    case "timerFinished":
      return "Timer finished";
    default:
      return `${trigger.charAt(0).toUpperCase()}${trigger.slice(1)} event`;
  }
}

// ---- Field rules -----------------------------------------------------------------------------

type Fields = Record<string, unknown>;

function isObject(value: unknown): value is Fields {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isText(value: unknown, max: number): value is string {
  return typeof value === "string" && value.length <= max;
}

function isFiniteNumber(value: unknown): value is number {
  return typeof value === "number" && Number.isFinite(value);
}

function isIntegerIn(value: unknown, low: number, high: number): value is number {
  return Number.isSafeInteger(value) && (value as number) >= low && (value as number) <= high;
}

export function isGiftIdText(value: unknown): value is string {
  return typeof value === "string" && /^[0-9]{1,20}$/.test(value);
}

// Whether `service` is one that the entity's domain allows.
export function isSupportedService(entityId: string, service: unknown): boolean {
  return typeof service === "string" && servicesFor(entityId).includes(service);
}

function isStepType(value: unknown): value is StepType {
  return typeof value === "string" && (kStepTypes as readonly string[]).includes(value);
}

// The rule of each type beyond the common fields.
const kTypeRules: Partial<Record<StepType, (step: Fields) => boolean>> = {
  image: (s) =>
    isText(s.deviceId, kMaxImageName) && (s.duration === undefined || isIntegerIn(s.duration, 1, 60)),
  light: (s) =>
    typeof s.value === "string" &&
    /^#[0-9a-fA-F]{6}$/.test(s.value) &&
    typeof s.deviceId === "string" &&
    isFiniteNumber(s.brightness) &&
    s.brightness >= 1 &&
    s.brightness <= 255 &&
    (s.effect === undefined || typeof s.effect === "string"),
  lightOff: (s) => typeof s.deviceId === "string",
  homeAssistant: (s) =>
    typeof s.deviceId === "string" &&
    s.deviceId.startsWith("ha:") &&
    isSupportedService(s.deviceId.slice(3), s.value),
  obsText: (s) => typeof s.deviceId === "string",
  obsMute: (s) => (s.value === "true" || s.value === "false") && typeof s.deviceId === "string",
};

// The step as it is used, or null when it breaks a rule.
export function readStep(value: unknown): ActionStep | null {
  if (!isObject(value)) return null;
  if (typeof value.id !== "string" || !isStepType(value.type) || !isText(value.value, kMaxStepValue)) return null;
  if (value.screen !== undefined && !isIntegerIn(value.screen, 1, 10)) return null;
  const rule = kTypeRules[value.type];
  if (rule && !rule(value)) return null;
  const step = { ...value } as ActionStep;
  if (step.type === "sound" || step.type === "image") step.screen ??= 1;
  if (step.type === "image") step.duration ??= kDefaultDisplaySeconds;
  return step;
}

function optional<T>(value: unknown, check: (v: unknown) => v is T, fallback: T): T | null {
  if (value === undefined) return fallback;
  return check(value) ? value : null;
}

const isMode = (v: unknown): v is TriggerMode => v === "all" || v === "random";
const isMatch = (v: unknown): v is GiftMatchType => (kGiftMatchTypes as readonly unknown[]).includes(v);
const isMinCoins = (v: unknown): v is number => isIntegerIn(v, 1, kMaxMinGiftCoins);
// An empty gift id is what a new action stores: it means none.
const isStoredGiftId = (v: unknown): v is string => v === "" || isGiftIdText(v);
const isGiftName = (v: unknown): v is string => isText(v, kMaxGiftName);
const isHotkey = (v: unknown): v is string => isText(v, kMaxHotkey);
const isCooldown = (v: unknown): v is number => isFiniteNumber(v) && v >= 0 && v <= kMaxCooldownSeconds;

// The action as it is used, or null when any rule fails.
export function readAction(value: unknown): Action | null {
  if (!isObject(value)) return null;
  const { id, name, trigger, enabled, minGiftQuantity, steps } = value;
  if (typeof id !== "string" || !isText(name, kMaxActionName) || !isTrigger(trigger)) return null;
  if (typeof enabled !== "boolean" || !isFiniteNumber(minGiftQuantity)) return null;
  if (!Array.isArray(steps) || steps.length > kMaxSteps) return null;
  const triggerMode = optional(value.triggerMode, isMode, "all");
  const giftId = optional(value.giftId, isStoredGiftId, "");
  const minGiftCoins = optional(value.minGiftCoins, isMinCoins, 1);
  const giftName = optional(value.giftName, isGiftName, "");
  const hotkey = optional(value.hotkey, isHotkey, "");
  const cooldownSeconds = optional(value.cooldownSeconds, isCooldown, 0);
  if (triggerMode === null || giftId === null || minGiftCoins === null) return null;
  if (giftName === null || hotkey === null || cooldownSeconds === null) return null;
  const giftMatchType = optional(value.giftMatchType, isMatch, giftId === "" ? "any_gift" : "exact_gift");
  if (giftMatchType === null) return null;
  const read: ActionStep[] = [];
  for (const step of steps) {
    const kept = readStep(step);
    if (!kept) return null;
    read.push(kept);
  }
  return {
    ...value,
    id,
    name,
    trigger,
    triggerMode,
    enabled,
    minGiftQuantity,
    giftMatchType,
    minGiftCoins,
    giftId,
    giftName,
    hotkey,
    cooldownSeconds,
    steps: read,
  };
}

// The stored list as it is used: readable entries in order, the first 50.
export function parseActions(text: string | null): Action[] {
  const actions: Action[] = [];
  for (const entry of storedList(text)) {
    const action = readAction(entry);
    if (action) actions.push(action);
    if (actions.length === kMaxActions) break;
  }
  return actions;
}

// ---- Cooldowns -------------------------------------------------------------------------------

// Action id to the end of its cooldown (ms since 1970).
export type Cooldowns = Map<string, number>;

export function parseCooldowns(text: string | null): Cooldowns {
  const cooldowns: Cooldowns = new Map();
  if (text === null) return cooldowns;
  let value: unknown;
  try {
    value = parseWellFormedJson(text);
  } catch {
    return cooldowns;
  }
  if (!isObject(value)) return cooldowns;
  for (const [id, end] of Object.entries(value)) if (isFiniteNumber(end)) cooldowns.set(id, end);
  return cooldowns;
}

export function cooldownsText(cooldowns: Cooldowns): string {
  const object: Record<string, number> = Object.create(null);
  for (const [id, end] of cooldowns) object[id] = end;
  return JSON.stringify(object);
}

// Cooling down while the stored end lies ahead, by no more than the action's own cooldown: an end
// further ahead comes from a clock set back or from another machine and counts as over.
export function isCoolingDown(action: Pick<Action, "id" | "cooldownSeconds">, cooldowns: Cooldowns, now: number): boolean {
  if (!(action.cooldownSeconds > 0)) return false;
  const end = cooldowns.get(action.id);
  if (end === undefined || end <= now) return false;
  return end - now <= action.cooldownSeconds * 1000;
}

// ---- Ids --------------------------------------------------------------------------------------

// The current time in ms, "-" and random base-36 text.
export function newId(now = Date.now()): string {
  return `${now}-${Math.random().toString(36).slice(2, 10)}`;
}
