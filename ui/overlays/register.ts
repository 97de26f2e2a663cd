// Overlays join the shell: the overlay list and the countdown tick from the moment the script
// loads (every window), the now-playing poll in the main window, the like-total poll after a
// profile switch or a new TikTok user name, the Overlays page, and the LIVE road's counters,
// countdown adjustments, connection reset and like-total poll.
import { registerLiveHook } from "../live/hooks";
import { mainStart, onRenderElsewhere, profileLoad, registerView, scriptLoad, usernameSaved } from "../shell/registry";
import { countdowns, liveCounters, metrics, pollLikeTotal, startCountdownTick } from "./live";
import { profileSwitched, startNowPlayingPoll } from "./manager";
import { kOverlaysView, leaveOverlaysPage, renderOverlaysPage } from "./page";
import { loadOverlays } from "./store";

scriptLoad.add("overlays", loadOverlays);
scriptLoad.add("countdowns", startCountdownTick);
mainStart.add("now-playing", startNowPlayingPoll);
profileLoad.add("likes", pollLikeTotal);
profileLoad.add("overlays", () => {
  loadOverlays();
  profileSwitched();
});
usernameSaved.add("likes", pollLikeTotal);
registerLiveHook("counters", liveCounters);
registerLiveHook("countdowns", (record) => countdowns.adjustForEvent(record));
registerLiveHook("connection-reset", () => metrics.connectionReset());
registerLiveHook("like-total-poll", pollLikeTotal);
registerView(kOverlaysView, renderOverlaysPage);
onRenderElsewhere(kOverlaysView, leaveOverlaysPage);
