// Sounds join the shell: the profile's alerts and switches load with the profile, the library
// loads early in the main window, OBS learns the sound-output switch, a profile switch stops every
// sound, the LIVE road plays the matching alerts, the two pages, the sound, image and stop steps of
// actions, the library's sound shortcuts and a countdown's completion sound.
import { registerGlobalShortcuts, registerShortcutSounds } from "../actions/shortcuts";
import { registerStepKind } from "../actions/steps/kinds";
import { inHost } from "../host/bridge";
import { registerLiveHook } from "../live/hooks";
import { setOverlayHook } from "../overlays/hooks";
import { publishOverlayEvent } from "../overlays/overlay-event";
import { mainStart, onNavigateAway, onRenderElsewhere, profileLoad, profileStop, provide, registerView, scriptLoad } from "../shell/registry";
import { loadSoundSettings, obsSoundLinkOn, playAlerts, soundAlerts, storeConvertedAlerts } from "./alert-state";
import { kEffectsView, renderEffectsPage } from "./effects-page";
import { readActionImage } from "./images";
import { ensureSoundLibrary, libraryLoaded, librarySounds } from "./library";
import { kScreensView, renderScreensPage, stopScreenPoll } from "./screens-page";
import { playSound, stopSounds } from "./sound-output";
import { kMediaStepKinds } from "./steps";
import "./sounds.css";

function publishOutputSwitch(): void {
  if (inHost()) publishOverlayEvent({ type: "soundOutputEnabled", enabled: obsSoundLinkOn() });
}

scriptLoad.add("sounds", loadSoundSettings);
profileStop.add("sounds", () => stopSounds());
profileLoad.add("sounds", loadSoundSettings);
profileLoad.add("sound-output", publishOutputSwitch);
mainStart.add("sound-output", publishOutputSwitch);
// Once the library is in, its sounds with a chord get their shortcuts too.
mainStart.add("sound-library", () => void ensureSoundLibrary().then(registerGlobalShortcuts, () => {}));

provide("sound-library", ensureSoundLibrary);
provide("action-image", readActionImage);

registerLiveHook("sound-alerts", {
  libraryLoaded,
  loadLibrary: ensureSoundLibrary,
  storeConvertedAlerts,
  playAlerts: (record) => playAlerts(record, playSound),
});
// A gift alert is named by its library sound, else "Sound alert" (the library may not be in yet).
function alertName(soundId: string): string {
  return librarySounds().find((sound) => sound.id === soundId)?.name || "Sound alert";
}

registerLiveHook("sound-gifts", {
  configuredGiftIds: () => soundAlerts().flatMap((alert) => (alert.giftId ? [alert.giftId] : [])),
  uses: () =>
    soundAlerts().flatMap((alert) =>
      alert.trigger === "gift" && alert.giftId
        ? [{ giftId: alert.giftId, name: alertName(alert.soundId), target: `sound:${alert.id}` }]
        : [],
    ),
});

for (const kind of kMediaStepKinds) registerStepKind(kind);
// Shortcut sounds and a countdown's sound name no screen: every sound-output page plays them.
registerShortcutSounds({ sounds: librarySounds, play: (id) => void playSound(id, 1) });
setOverlayHook("playSound", (id, volume) => void playSound(id, volume));

registerView(kEffectsView, renderEffectsPage);
registerView(kScreensView, renderScreensPage);
onNavigateAway(kScreensView, stopScreenPoll);
onRenderElsewhere(kScreensView, stopScreenPoll);
