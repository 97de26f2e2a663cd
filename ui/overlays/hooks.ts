// What overlays need from features that come later, as registration points: each feature fills
// its own when it joins the shell; an empty one is skipped (nothing runs, no choices are offered).
import type { TriggerEvent } from "./metrics";

export type OverlayTrigger = "likesGoalReached" | "timerFinished";

export interface ActionChoice {
  id: string;
  name: string;
  enabled: boolean;
}

export interface OverlayHooks {
  // The action engine: runs the action with this id for the trigger (when it is enabled, has that
  // trigger and steps, is not cooling down and not already running). Not awaited.
  runTriggeredActions?: (trigger: OverlayTrigger, event: TriggerEvent, actionId: string) => void;
  // The actions whose trigger is the given one, for the Overlays page's menus.
  actionChoices?: (trigger: OverlayTrigger) => readonly ActionChoice[];
  // The sound output: plays a library sound at this volume on every OBS screen.
  playSound?: (soundId: string, volume: number) => void;
}

const hooks: OverlayHooks = {};

export function setOverlayHook<K extends keyof OverlayHooks>(name: K, hook: OverlayHooks[K]): void {
  hooks[name] = hook;
}

export function overlayHook<K extends keyof OverlayHooks>(name: K): OverlayHooks[K] {
  return hooks[name];
}
