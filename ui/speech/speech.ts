// The speech feature's running parts: the one worker, the one queue and the status line, and the
// operations other features call.
import { showToast } from "../shell/toast";
import { username } from "../settings/username";
import { publishTts } from "./overlay";
import { SpeechPipeline, type AudioOut } from "./pipeline";
import { previewUrl } from "./preview-assets";
import { ttsAccess, ttsSettings, type TtsSettings } from "./settings";
import type { SpeechEvent } from "./rules";
import { SpeechWorkerClient } from "./worker-client";

let statusText = "";
let queueView: (() => void) | undefined;

// The Text to speech page's status line (#tts-voice-status, whose text the page binds as a
// property, so it may be set here); kept while the page is closed.
export function setSpeechStatus(text: string): void {
  statusText = text;
  const line = document.getElementById("tts-voice-status");
  if (line) line.textContent = text;
}

export function speechStatus(): string {
  return statusText;
}

// The page that shows the queue receives its refreshes while it is open.
export function setQueueView(refresh: (() => void) | undefined): void {
  queueView = refresh;
}

async function fetchPreview(voice: string): Promise<ArrayBuffer> {
  const url = previewUrl(voice);
  if (url === undefined) throw new Error("no preview");
  const reply = await fetch(url);
  if (!reply.ok) throw new Error(`HTTP ${reply.status}`);
  return reply.arrayBuffer();
}

const client = new SpeechWorkerClient(
  () => new Worker(new URL("./tts-worker.ts", import.meta.url), { type: "module" }),
  setSpeechStatus,
);

export const pipeline = new SpeechPipeline({
  client,
  audio: () => new AudioContext() as AudioOut,
  settings: ttsSettings,
  access: ttsAccess,
  savedUsername: username,
  publishTts,
  fetchPreview,
  status: setSpeechStatus,
  toast: showToast,
  queueChanged: () => queueView?.(),
  now: () => Date.now(),
});

// The LIVE pipeline hands every record here.
export function speakComment(event: SpeechEvent): void {
  pipeline.speakComment(event);
}

// False when the queue is full.
export function enqueueSpeech(
  text: string,
  settings: TtsSettings = ttsSettings(),
  completed?: () => void,
  username?: string,
  preview = false,
): boolean {
  return pipeline.enqueue(text, settings, completed, username, preview);
}

export function stopSpeech(): void {
  pipeline.stop();
}

// Stops speech and empties the queue (leaving the Text to speech page, a profile switch).
export function stopAndClearSpeech(): void {
  pipeline.stop();
  pipeline.clearQueue();
}

export function preloadSpeechModel(): void {
  pipeline.preload();
}

// When the LIVE connection starts connecting.
export function resetSpeechActivity(): void {
  pipeline.resetActivity();
}
