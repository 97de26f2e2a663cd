// The actions page's working copy and its edits. Every edit changes only the copy and sets the
// unsaved flag; "Save action" replaces the saved list. Each edit stores only what the reader of
// the saved list accepts, so a saved action always reads back.
import { cutText } from "../../shell/text";
import { showToast } from "../../shell/toast";
import { dropCooldowns, saveActions, savedActions, storeCooldowns } from "../engine";
import {
  kMaxActionName,
  kMaxActions,
  kMaxCooldownSeconds,
  kMaxMinGiftCoins,
  kMaxSteps,
  newId,
  type Action,
  type ActionStep,
  type GiftMatchType,
  type StepType,
  type Trigger,
  type TriggerMode,
} from "../model";
import { stepKind } from "../steps/kinds";
import { selectAction, selectedActionId } from "./selection";

export const kMaxGiftQuantity = 100_000;
export const kSavedText = "Action saved on this device.";

let working: Action[] = [];
let unsaved = false;

export function workingCopy(): readonly Action[] {
  return working;
}

export function hasUnsavedEdits(): boolean {
  return unsaved;
}

export function markUnsaved(): void {
  unsaved = true;
}

// A fresh deep copy of the saved list; the edits are gone.
export function takeWorkingCopy(): void {
  working = structuredClone([...savedActions()]);
  unsaved = false;
}

// The selected action of the copy: the one selected, else the first (none when empty).
export function selectedAction(): Action | undefined {
  const id = selectedActionId();
  const found = working.find((a) => a.id === id) ?? working[0];
  selectAction(found?.id);
  return found;
}

// ---- Numbers from fields ---------------------------------------------------------------------

// The number in a field's text; `fallback` when it is empty or not a finite number.
export function fieldNumber(text: string, fallback: number): number {
  const trimmed = text.trim();
  const value = trimmed === "" ? NaN : Number(trimmed);
  return Number.isFinite(value) ? value : fallback;
}

export function clamp(value: number, low: number, high: number): number {
  return Math.min(high, Math.max(low, value));
}

// ---- Edits of an action ------------------------------------------------------------------------

export function modeOfTrigger(trigger: Trigger, except?: Action): TriggerMode | undefined {
  return working.find((a) => a.trigger === trigger && a !== except)?.triggerMode;
}

export const actionEdits = {
  name(action: Action, text: string): void {
    action.name = cutText(text.trim(), kMaxActionName) || "Untitled action";
  },
  trigger(action: Action, trigger: Trigger): void {
    action.trigger = trigger;
    if (trigger !== "manual") action.hotkey = "";
    action.triggerMode = modeOfTrigger(trigger, action) ?? action.triggerMode;
  },
  mode(action: Action, value: string): void {
    const mode: TriggerMode = value === "random" ? "random" : "all";
    for (const other of working) if (other.trigger === action.trigger) other.triggerMode = mode;
  },
  minGiftQuantity(action: Action, text: string): void {
    action.minGiftQuantity = clamp(fieldNumber(text, 1), 1, kMaxGiftQuantity);
  },
  giftMatchType(action: Action, value: GiftMatchType): void {
    action.giftMatchType = value;
  },
  minGiftCoins(action: Action, text: string): void {
    action.minGiftCoins = clamp(Math.floor(fieldNumber(text, 1)), 1, kMaxMinGiftCoins);
  },
  cooldownSeconds(action: Action, text: string): void {
    action.cooldownSeconds = clamp(fieldNumber(text, 0), 0, kMaxCooldownSeconds);
  },
  gift(action: Action, giftId: string, giftName: string): void {
    action.giftId = giftId;
    action.giftName = cutText(giftName, 80);
  },
  hotkey(action: Action, chord: string): void {
    action.hotkey = chord;
  },
};

// A step's screen and display seconds as the reader keeps them.
export function screenNumber(text: string): number {
  return clamp(Math.round(fieldNumber(text, 1)), 1, 10);
}

// Rounded to whole seconds before the clamp: a fractional duration makes the action unreadable.
export function displaySeconds(text: string): number {
  return clamp(Math.round(fieldNumber(text, 5)), 1, 60);
}

// ---- Commands ----------------------------------------------------------------------------------

// Appends a new action and selects it; answers it, or undefined when nothing was added.
export function createAction(name: string, trigger: Trigger): Action | undefined {
  const trimmed = name.trim();
  if (trimmed === "" || working.length >= kMaxActions) return undefined;
  const action: Action = {
    id: newId(),
    name: cutText(trimmed, kMaxActionName),
    trigger,
    triggerMode: modeOfTrigger(trigger) ?? "all",
    enabled: true,
    minGiftQuantity: 1,
    giftMatchType: "any_gift",
    minGiftCoins: 1,
    giftId: "",
    giftName: "",
    hotkey: "",
    cooldownSeconds: 0,
    steps: [],
  };
  working.push(action);
  selectAction(action.id);
  unsaved = true;
  return action;
}

export function duplicateAction(action: Action): Action | undefined {
  if (working.length >= kMaxActions) return undefined;
  const copy: Action = structuredClone(action);
  copy.id = newId();
  copy.name = cutText(`${action.name} copy`, kMaxActionName);
  copy.hotkey = "";
  for (const step of copy.steps) step.id = newId();
  working.push(copy);
  selectAction(copy.id);
  unsaved = true;
  return copy;
}

export function deleteAction(action: Action): void {
  working = working.filter((a) => a !== action);
  selectAction(working[0]?.id);
  unsaved = true;
}

export function toggleAction(action: Action): void {
  action.enabled = !action.enabled;
  unsaved = true;
}

export function addStep(action: Action, type: StepType): boolean {
  const kind = stepKind(type);
  if (!kind || action.steps.length >= kMaxSteps) return false;
  action.steps.push({ ...kind.create(), id: newId(), type } as ActionStep);
  unsaved = true;
  return true;
}

// Moves a step by one place (-1 up, +1 down); a move past either end does nothing.
export function moveStep(action: Action, index: number, by: -1 | 1): void {
  const target = index + by;
  if (target < 0 || target >= action.steps.length || !action.steps[index]) return;
  [action.steps[index], action.steps[target]] = [action.steps[target]!, action.steps[index]!];
  unsaved = true;
}

export function removeStep(action: Action, index: number): void {
  if (index < 0 || index >= action.steps.length) return;
  action.steps.splice(index, 1);
  unsaved = true;
}

// Saves the copy. A failed write keeps the saved list and the edits; a save forgets the
// cooldowns of the actions it removed.
export function saveWorkingCopy(): boolean {
  const before = savedActions().map((a) => a.id);
  if (!saveActions(structuredClone(working))) return false;
  const kept = new Set(working.map((a) => a.id));
  if (dropCooldowns(before.filter((id) => !kept.has(id)))) storeCooldowns();
  unsaved = false;
  showToast(kSavedText);
  return true;
}
