// Actions join the shell: the saved actions and their cooldowns load with the profile, the step
// kinds built here and by speech join the table, the LIVE road runs the actions of every record,
// manual actions get their global shortcuts, and overlays' goals and countdowns run the actions
// chosen for them.
import "./actions.css";
import { registerLiveHook } from "../live/hooks";
import { setOverlayHook } from "../overlays/hooks";
import { mainStart, profileLoad, scriptLoad } from "../shell/registry";
import {
  loadActions,
  loadCooldowns,
  onActionsSaved,
  runActionsForEvent,
  runTriggeredActions,
  savedActions,
} from "./engine";
import { actionGifts } from "./gift-uses";
import { installShortcutFallback, registerGlobalShortcuts } from "./shortcuts";
import { kBasicStepKinds } from "./steps/basic";
import { registerStepKind } from "./steps/kinds";
import { speakStep } from "./steps/speak";
import { registerActionsPage, selectFirstAction } from "./page/page";

registerStepKind(speakStep);
for (const kind of kBasicStepKinds) registerStepKind(kind);

scriptLoad.add("cooldowns", loadCooldowns);
scriptLoad.add("actions", loadActions);
scriptLoad.add("hotkeys", installShortcutFallback);
mainStart.add("shortcuts", registerGlobalShortcuts);
profileLoad.add("actions", () => {
  loadActions();
  selectFirstAction();
  loadCooldowns();
});
profileLoad.add("shortcuts", registerGlobalShortcuts);
onActionsSaved(registerGlobalShortcuts);

registerLiveHook("actions", runActionsForEvent);
registerLiveHook("action-gifts", actionGifts);
registerActionsPage();
setOverlayHook("runTriggeredActions", (trigger, event, actionId) => void runTriggeredActions(trigger, event, actionId));
setOverlayHook("actionChoices", (trigger) =>
  savedActions()
    .filter((action) => action.trigger === trigger)
    .map(({ id, name, enabled }) => ({ id, name, enabled })),
);
