// Speech joins the shell: its settings load with the profile, the model preloads when the window
// is idle, a profile switch and leaving its page stop speech and empty the queue. Every LIVE record
// goes through its intake (viewer ranking, then maybe a comment read aloud), and a new connection
// forgets the ranking and the cooldowns.
import { registerLiveHook } from "../live/hooks";
import { onNavigateAway, onRenderElsewhere, profileLoad, profileStop, registerView, scriptLoad, speechPreload } from "../shell/registry";
import { kSpeechView, leaveSpeechPage, renderSpeechPage } from "./page";
import { loadSpeechSettings } from "./settings";
import { preloadSpeechModel, resetSpeechActivity, speakComment, stopAndClearSpeech } from "./speech";

scriptLoad.add("speech", loadSpeechSettings);
speechPreload.add("speech", preloadSpeechModel);
profileStop.add("speech", stopAndClearSpeech);
profileLoad.add("speech", loadSpeechSettings);
registerView(kSpeechView, renderSpeechPage);
onNavigateAway(kSpeechView, stopAndClearSpeech);
onRenderElsewhere(kSpeechView, leaveSpeechPage);
registerLiveHook("speech-intake", speakComment);
registerLiveHook("speech-reset", resetSpeechActivity);
if (__GANTROVE_TEST_BUILD__) void import("./test-hooks").then(({ exposeSpeechState }) => exposeSpeechState());
