// The window's one sound output, wired to the real host, audio elements and storage.
import { inHost, invoke } from "../host/bridge";
import { hostFetch } from "../host/http";
import { publishOverlayEvent } from "../overlays/overlay-event";
import { showToast } from "../shell/toast";
import { obsSoundLinkOn, soundEffectsOn } from "./alert-state";
import { readActionImage } from "./images";
import { ensureSoundLibrary, librarySound, readSoundFile } from "./library";
import { createSoundOutput, type OutputHost } from "./output";

const host: OutputHost = {
  inHost,
  hasSoundAsset: (id) => invoke("has_sound_asset", { id }),
  soundOutputUrl: () => invoke("sound_output_url"),
  activeScreens: () => invoke("active_screens"),
  publish: publishOverlayEvent,
  publishDirect: (event) => invoke("publish_overlay_event", { event }),
  async upload(url, body, type) {
    const reply = await hostFetch({ url, method: "POST", headers: [["Content-Type", type]], body });
    return { status: reply.status, text: new TextDecoder().decode(reply.body).trim() };
  },
};

export const soundOutput = createSoundOutput({
  createAudio: (source) => new Audio(source),
  host,
  now: () => Date.now(),
  ensureLibrary: ensureSoundLibrary,
  librarySound,
  readSoundFile,
  readImage: readActionImage,
  soundEffectsOn,
  obsSoundLinkOn,
  toast: showToast,
  objectUrl: (blob) => URL.createObjectURL(blob),
  releaseUrl: (url) => URL.revokeObjectURL(url),
});

export const playSound = soundOutput.playSound;
export const stopSounds = soundOutput.stopSounds;
export const showImage = soundOutput.showImage;
