// Sound output: plays a sound in the window and, with OBS Sound Link on, on the OBS sound-output
// pages (uploading a library file to the overlay server first); stops sounds here and in OBS;
// shows an image of the image step on one OBS screen. Everything it touches outside itself (audio
// elements, the host, the clock, storage, toasts) comes in through `OutputDeps`.
import type { ImagePlaybackEvent, OverlayEvent, SoundPlaybackEvent } from "../overlays/overlay-event";
import type { LibrarySound } from "./library-types";
import type { ActionImage } from "./images";
import { isMyInstantsSoundUrl } from "./myinstants";
import "./commands";

export interface AudioLike {
  volume: number;
  currentTime: number;
  play(): Promise<void>;
  pause(): void;
  addEventListener(type: "ended" | "error", listener: () => void): void;
}

export interface OutputHost {
  inHost(): boolean;
  hasSoundAsset(id: string): Promise<boolean>;
  soundOutputUrl(): Promise<string>;
  activeScreens(): Promise<number[]>;
  // Handed to the host before it returns, without waiting (soundStop, soundOutputEnabled).
  publish(event: OverlayEvent): void;
  // Published directly; rejects when the host refuses the event.
  publishDirect(event: SoundPlaybackEvent | ImagePlaybackEvent): Promise<unknown>;
  // POSTs the body; answers the reply's status and text.
  upload(url: string, body: Blob, type: string): Promise<{ status: number; text: string }>;
}

export interface OutputDeps {
  createAudio(source: string): AudioLike;
  host: OutputHost;
  now(): number;
  ensureLibrary(): Promise<unknown>;
  librarySound(id: string): LibrarySound | undefined;
  readSoundFile(id: string): Promise<Blob | undefined>;
  readImage(id: string): Promise<ActionImage | undefined>;
  soundEffectsOn(): boolean;
  obsSoundLinkOn(): boolean;
  toast(text: string): void;
  objectUrl(blob: Blob): string;
  releaseUrl(url: string): void;
}

export const kPlayFailedText = "Could not play this sound. The source may be unavailable.";
export const kObsFailedPrefix = "Sound plays in Gantrove, but OBS could not cache or play it: ";
export const kImageFailedText =
  "Could not show this image. Check that it is saved on this device and the OBS Sound output screen is open.";

interface PlayingEntry {
  id: string;
  audio: AudioLike;
  objectUrl: string;
}

// A reply of the media store that is not 2xx: its text, or the status when it has none.
class UploadRefused extends Error {}

export interface SoundOutput {
  playSound(id: string, volume?: number, record?: LibrarySound, preview?: boolean, screen?: number): Promise<void>;
  stopSounds(id?: string, notifyObs?: boolean): void;
  showImage(id: string, screen: number, durationSeconds: number): Promise<void>;
  // Screens page: the test sound of one screen; answers whether it was published.
  testScreen(screen: number): Promise<"sent" | "not-connected" | "failed">;
  // The OBS switch was turned off: OBS stops too.
  obsLinkTurnedOff(): void;
  playingIds(): string[];
}

export function createSoundOutput(deps: OutputDeps): SoundOutput {
  const playing = new Set<PlayingEntry>();
  // Moves on every stop that OBS is told of; a play publishes only if it has not moved since its
  // own stop, so OBS never starts an older sound after a newer start or a "stop all".
  let stopGeneration = 0;

  function leave(entry: PlayingEntry): boolean {
    if (!playing.delete(entry)) return false;
    if (entry.objectUrl) deps.releaseUrl(entry.objectUrl);
    return true;
  }

  function tellObsStop(id?: string): void {
    stopGeneration += 1;
    if (deps.host.inHost()) deps.host.publish(id === undefined ? { type: "soundStop" } : { type: "soundStop", id });
  }

  function stopSounds(id?: string, notifyObs = true): void {
    for (const entry of [...playing]) {
      if (id !== undefined && entry.id !== id) continue;
      entry.audio.pause();
      entry.audio.currentTime = 0;
      leave(entry);
    }
    if (notifyObs) tellObsStop(id);
  }

  // Sends a file to the overlay server's media store once per id; answers the URL pages play it from.
  async function sendToMediaStore(id: string, file: Blob, fallbackType: string): Promise<string> {
    if (!(await deps.host.hasSoundAsset(id))) {
      const target = new URL(await deps.host.soundOutputUrl());
      target.pathname = `/cache-audio/${encodeURIComponent(id)}`;
      const reply = await deps.host.upload(target.href, file, file.type || fallbackType);
      if (reply.status < 200 || reply.status > 299) {
        throw new UploadRefused(reply.text || `OBS audio cache returned HTTP ${reply.status}.`);
      }
    }
    return `/audio/${encodeURIComponent(id)}`;
  }

  function obsFailure(error: unknown): string {
    const reason = error instanceof Error && error.message ? error.message : "Check the Sound output browser source.";
    return kObsFailedPrefix + reason;
  }

  // The source of a record: its file from the library, else a checked catalogue URL; a toast and
  // null when there is none.
  async function sourceOf(record: LibrarySound): Promise<{ file?: Blob; url?: string } | null> {
    const file = record.source === "myinstants" ? undefined : await deps.readSoundFile(record.id);
    if (file) return { file };
    if (record.source === "myinstants" || record.audioUrl !== undefined) {
      if (isMyInstantsSoundUrl(record.audioUrl)) return { url: record.audioUrl };
      deps.toast("This MyInstants sound has an invalid source URL.");
      return null;
    }
    deps.toast("This sound is missing from local storage.");
    return null;
  }

  async function forwardToObs(id: string, volume: number, source: { file?: Blob; url?: string }, screen: number | undefined, generation: number): Promise<void> {
    try {
      const url = source.url ?? (await sendToMediaStore(id, source.file!, "audio/mpeg"));
      if (stopGeneration !== generation) return;
      const event: SoundPlaybackEvent = { type: "soundPlayback", id, url, volume };
      if (screen !== undefined) event.screen = screen;
      await deps.host.publishDirect(event);
    } catch (error) {
      deps.toast(obsFailure(error));
    }
  }

  async function startLocally(id: string, record: LibrarySound, source: { file?: Blob; url?: string }, volume: number): Promise<boolean> {
    const objectUrl = source.file ? deps.objectUrl(source.file) : "";
    const audio = deps.createAudio(objectUrl || source.url!);
    audio.volume = volume;
    const entry: PlayingEntry = { id, audio, objectUrl };
    playing.add(entry);
    audio.addEventListener("ended", () => leave(entry));
    audio.addEventListener("error", () => {
      if (leave(entry) && source.url) {
        deps.toast(`“${record.name}” is unavailable at MyInstants. Choose another sound or open its catalog page.`);
      }
    });
    try {
      await audio.play();
      return true;
    } catch {
      // A sound stopped by a newer start before it began is no failure.
      if (leave(entry)) deps.toast(kPlayFailedText);
      return false;
    }
  }

  async function playSound(id: string, volume = 1, given?: LibrarySound, preview = false, screen?: number): Promise<void> {
    if (!deps.soundEffectsOn() && !preview) return;
    try {
      await deps.ensureLibrary();
      const record = given ?? deps.librarySound(id);
      if (!record) {
        deps.toast("This sound is missing from your library.");
        return;
      }
      const source = await sourceOf(record);
      if (!source) return;
      const level = Math.min(1, Math.max(0, Number.isFinite(volume) ? volume : 1));
      stopSounds(undefined, !preview);
      const generation = stopGeneration;
      if (!(await startLocally(id, record, source, level))) return;
      if (preview || !deps.host.inHost() || !deps.soundEffectsOn() || !deps.obsSoundLinkOn()) return;
      await forwardToObs(id, level, source, screen, generation);
    } catch {
      deps.toast(kPlayFailedText);
    }
  }

  async function showImage(id: string, screen: number, durationSeconds: number): Promise<void> {
    try {
      const image = await deps.readImage(id);
      if (!image || !deps.host.inHost()) throw new Error("The image cannot be shown.");
      const screens = await deps.host.activeScreens();
      if (!screens.includes(screen)) {
        deps.toast(`Screen ${screen} is not active in OBS. Add its Gantrove browser source, then try again.`);
        return;
      }
      const url = await sendToMediaStore(id, image.blob, image.blob.type);
      await deps.host.publishDirect({ type: "imagePlayback", id, url, screen, durationSeconds });
    } catch {
      deps.toast(kImageFailedText);
    }
  }

  async function testScreen(screen: number): Promise<"sent" | "not-connected" | "failed"> {
    try {
      if (!(await deps.host.activeScreens()).includes(screen)) return "not-connected";
      await deps.host.publishDirect({
        type: "soundPlayback",
        id: `test-screen-${screen}-${deps.now()}`,
        url: "/test-sound.wav",
        volume: 0.7,
        screen,
      });
      return "sent";
    } catch {
      return "failed";
    }
  }

  return {
    playSound,
    stopSounds,
    showImage,
    testScreen,
    obsLinkTurnedOff: () => tellObsStop(),
    playingIds: () => [...playing].map((entry) => entry.id),
  };
}
