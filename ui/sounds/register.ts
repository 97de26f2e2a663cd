// Sounds join the shell: the profile's alerts and switches load with the profile, the library
// loads early in the main window, OBS learns the sound-output switch, a profile switch stops every
// sound, the LIVE road plays the matching alerts, and the two pages.
import { inHost } from "../host/bridge";
import { registerLiveHook } from "../live/hooks";
import { publishOverlayEvent } from "../overlays/overlay-event";
import { mainStart, onNavigateAway, onRenderElsewhere, profileLoad, profileStop, provide, registerView, scriptLoad } from "../shell/registry";
import { loadSoundSettings, obsSoundLinkOn, playAlerts, soundAlerts, storeConvertedAlerts } from "./alert-state";
import { kEffectsView, renderEffectsPage } from "./effects-page";
import { readActionImage } from "./images";
import { ensureSoundLibrary, libraryLoaded } from "./library";
import { kScreensView, renderScreensPage, stopScreenPoll } from "./screens-page";
import { playSound, stopSounds } from "./sound-output";
import "./sounds.css";

declare module "../shell/registry" {
  interface LibrarySoundSummary {
    name?: string;
  }
}

function publishOutputSwitch(): void {
  if (inHost()) publishOverlayEvent({ type: "soundOutputEnabled", enabled: obsSoundLinkOn() });
}

scriptLoad.add("sounds", loadSoundSettings);
profileStop.add("sounds", () => stopSounds());
profileLoad.add("sounds", loadSoundSettings);
profileLoad.add("sound-output", publishOutputSwitch);
mainStart.add("sound-output", publishOutputSwitch);
mainStart.add("sound-library", () => void ensureSoundLibrary().catch(() => {}));

provide("sound-library", ensureSoundLibrary);
provide("action-image", readActionImage);

registerLiveHook("sound-alerts", {
  libraryLoaded,
  loadLibrary: ensureSoundLibrary,
  storeConvertedAlerts,
  playAlerts: (record) => playAlerts(record, playSound),
});
registerLiveHook("sound-gifts", {
  configuredGiftIds: () => soundAlerts().flatMap((alert) => (alert.giftId ? [alert.giftId] : [])),
  uses: () =>
    soundAlerts().flatMap((alert) =>
      alert.trigger === "gift" && alert.giftId ? [{ giftId: alert.giftId, name: "Sound alert", target: `sound:${alert.id}` }] : [],
    ),
});

registerView(kEffectsView, renderEffectsPage);
registerView(kScreensView, renderScreensPage);
onNavigateAway(kScreensView, stopScreenPoll);
onRenderElsewhere(kScreensView, stopScreenPoll);
