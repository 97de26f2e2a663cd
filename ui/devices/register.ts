// Lighting and OBS join the shell: their settings load with the profile, a profile switch ends the
// OBS connection, their three pages and their six action steps.
import { registerStepKind } from "../actions/steps/kinds";
import { profileLoad, profileStop, registerView, scriptLoad } from "../shell/registry";
import { kDeviceActionSteps } from "./action-steps";
import { renderConnectionsPage } from "./connections-page";
import { kLightingView, renderLightingPage } from "./lighting-page";
import { kObsView, renderObsPage } from "./obs-page";
import { resetObs } from "./obs-state";
import { loadLighting, loadObsConnection } from "./settings";

scriptLoad.add("obs-connection", loadObsConnection);
scriptLoad.add("lighting", loadLighting);
profileStop.add("obs", resetObs);
profileLoad.add("obs-connection", loadObsConnection);
profileLoad.add("lighting", loadLighting);
registerView(kLightingView, renderLightingPage);
registerView("Connections", renderConnectionsPage);
registerView(kObsView, renderObsPage);
for (const kind of kDeviceActionSteps) registerStepKind(kind);

if (__GANTROVE_TEST_BUILD__) void import("./test-hooks").then(({ exposeDeviceSteps }) => exposeDeviceSteps());
