// The action engine: the active profile's saved actions and cooldowns, which actions a trigger
// runs, and the runs themselves. Runs share the page's one script thread and interleave at their
// waits; the running set keeps one action from running twice at once (a trigger that finds it
// running is dropped, not queued), and a run takes its place in that set, and its cooldown, before
// its first wait.
import { activeProfile, readSetting, writeSetting } from "../settings/store";
import { showToast } from "../shell/toast";
import type { LiveEventRecord } from "../live/record";
import {
  cooldownsText,
  isCoolingDown,
  isGiftIdText,
  kActionsKey,
  kCooldownsKey,
  parseActions,
  parseCooldowns,
  type Action,
  type ActionStep,
  type Cooldowns,
  type Trigger,
} from "./model";
import { fillPlaceholders } from "./placeholders";
import { stepKind, type StepContext } from "./steps/kinds";

export const kSaveFailedText = "Actions could not be saved on this device.";

let saved: Action[] = [];
let cooldowns: Cooldowns = new Map();
const running = new Set<string>();
const savedListeners: (() => void)[] = [];

export function loadActions(): Action[] {
  saved = parseActions(readSetting(kActionsKey));
  return saved;
}

export function loadCooldowns(): Cooldowns {
  cooldowns = parseCooldowns(readSetting(kCooldownsKey));
  return cooldowns;
}

export function savedActions(): readonly Action[] {
  return saved;
}

export function savedAction(id: string): Action | undefined {
  return saved.find((action) => action.id === id);
}

export function cooldownEnds(): Cooldowns {
  return cooldowns;
}

export function isRunning(id: string): boolean {
  return running.has(id);
}

// Called after every successful save (the global shortcuts register again).
export function onActionsSaved(listener: () => void): void {
  savedListeners.push(listener);
}

// Writes the whole list; on failure tells the user, keeps the saved list and answers false.
export function saveActions(actions: Action[]): boolean {
  try {
    writeSetting(kActionsKey, JSON.stringify(actions));
  } catch {
    showToast(kSaveFailedText);
    return false;
  }
  saved = actions;
  for (const listener of savedListeners) listener();
  return true;
}

// Writes the cooldown store; a failure is ignored (the ends in memory still apply).
export function storeCooldowns(): void {
  try {
    writeSetting(kCooldownsKey, cooldownsText(cooldowns));
  } catch {
    // kept in memory until the store is read again
  }
}

// Forgets the cooldowns of these actions; answers whether any was held.
export function dropCooldowns(ids: Iterable<string>): boolean {
  let dropped = false;
  for (const id of ids) dropped = cooldowns.delete(id) || dropped;
  return dropped;
}

// ---- Selection ---------------------------------------------------------------------------------

function quantityOf(record: LiveEventRecord): number {
  return record.quantity ?? 1;
}

export function matchesGiftRule(action: Action, record: LiveEventRecord): boolean {
  if (!isGiftIdText(record.giftId)) return false;
  switch (action.giftMatchType) {
    case "exact_gift":
      return action.giftId === record.giftId;
    case "min_coins": {
      const coins = record.giftCoins;
      if (!Number.isSafeInteger(action.minGiftCoins) || action.minGiftCoins <= 0) return false;
      if (coins === undefined || !Number.isSafeInteger(coins)) return false;
      return coins * Math.max(1, quantityOf(record)) >= action.minGiftCoins;
    }
    case "any_gift":
      return true;
  }
}

// A gift record reaches an action when its quantity and the gift rule both pass.
function giftPasses(action: Action, record: LiveEventRecord): boolean {
  return quantityOf(record) >= action.minGiftQuantity && matchesGiftRule(action, record);
}

// The actions one trigger runs: all candidates, or one chosen at random when the first is in
// "random" mode and there are at least two.
function choose(candidates: Action[]): Action[] {
  if (candidates[0]?.triggerMode !== "random" || candidates.length < 2) return candidates;
  const index = Math.min(candidates.length - 1, Math.floor(Math.random() * candidates.length));
  return [candidates[index]!];
}

async function runInTurn(chosen: Action[], record: LiveEventRecord | undefined, trigger: Trigger | undefined, force: boolean) {
  for (const action of chosen) await runAction(action, record, trigger, force);
}

export function runActionsForEvent(record: LiveEventRecord): Promise<void> {
  const now = Date.now();
  const candidates = saved.filter(
    (action) =>
      action.enabled &&
      action.trigger === record.type &&
      (record.type !== "gift" || giftPasses(action, record)) &&
      (record.test || !isCoolingDown(action, cooldowns, now)) &&
      !running.has(action.id) &&
      action.steps.length > 0,
  );
  return runInTurn(choose(candidates), record, undefined, record.test);
}

// Likes goals and countdowns (limited to one action when an id is given), and the actions page's
// test of those triggers (forced: no cooldown is checked or started).
export function runTriggeredActions(
  trigger: "likesGoalReached" | "timerFinished",
  record: LiveEventRecord,
  actionId?: string,
  force = false,
): Promise<void> {
  const now = Date.now();
  const candidates = saved.filter(
    (action) =>
      action.enabled &&
      action.trigger === trigger &&
      (actionId === undefined || action.id === actionId) &&
      (force || !isCoolingDown(action, cooldowns, now)) &&
      !running.has(action.id) &&
      action.steps.length > 0,
  );
  return runInTurn(choose(candidates), record, trigger, force);
}

// ---- One run ---------------------------------------------------------------------------------

function runStep(step: ActionStep, context: StepContext): Promise<void> {
  const kind = stepKind(step.type);
  if (!kind) return Promise.reject(new Error(`Steps of the kind "${step.type}" are not in this build.`));
  return kind.run(step, context);
}

// Runs one action to its end. Nothing in here waits before the running set and the cooldown are
// taken, so two triggers of the same action on one turn of the script cannot both start it.
export async function runAction(action: Action, record?: LiveEventRecord, trigger?: Trigger, force = false): Promise<void> {
  const expected = trigger ?? record?.type ?? "manual";
  if (!action.enabled || running.has(action.id) || action.trigger !== expected) return;
  if (record?.type === "gift" && !giftPasses(action, record)) return;
  if (action.steps.length === 0) {
    showToast(`“${action.name}” has no steps yet.`);
    return;
  }
  if (!force) {
    const now = Date.now();
    if (isCoolingDown(action, cooldowns, now)) return;
    if (action.cooldownSeconds > 0) {
      cooldowns.set(action.id, now + action.cooldownSeconds * 1000);
      storeCooldowns();
    }
  }
  running.add(action.id);
  const profileId = activeProfile().id;
  const context: StepContext = {
    record,
    trigger: expected,
    profileId,
    fill: (template, speech = false) => fillPlaceholders(template, record, speech),
  };
  try {
    for (const step of [...action.steps]) {
      if (activeProfile().id !== profileId) return;
      try {
        await runStep(step, context);
      } catch {
        showToast(`“${action.name}” stopped because a step failed.`);
        return;
      }
    }
    showToast(`“${action.name}” finished.`);
  } finally {
    running.delete(action.id);
  }
}
