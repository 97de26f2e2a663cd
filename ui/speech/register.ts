// Speech joins the shell: its settings load with the profile, the model preloads when the window
// is idle, a profile switch and leaving its page stop speech and empty the queue.
import { onNavigateAway, onRenderElsewhere, profileLoad, profileStop, registerView, scriptLoad, speechPreload } from "../shell/registry";
import { kSpeechView, leaveSpeechPage, renderSpeechPage } from "./page";
import { loadSpeechSettings } from "./settings";
import { preloadSpeechModel, stopAndClearSpeech } from "./speech";

scriptLoad.add("speech", loadSpeechSettings);
speechPreload.add("speech", preloadSpeechModel);
profileStop.add("speech", stopAndClearSpeech);
profileLoad.add("speech", loadSpeechSettings);
registerView(kSpeechView, renderSpeechPage);
onNavigateAway(kSpeechView, stopAndClearSpeech);
onRenderElsewhere(kSpeechView, leaveSpeechPage);
