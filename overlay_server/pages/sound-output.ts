// The sound-output page OBS loads once per screen: plays the sounds and shows the images that the
// application's sound output publishes, so that the stream captures them. One sound at a time.
import { finite, isRecord, type Json, openStream, pageQuery } from "./values";

const kImageDefaultSeconds = 5;

function element<T extends HTMLElement = HTMLElement>(id: string): T {
  const found = document.getElementById(id);
  if (!found) throw new Error(`the page has no #${id}`);
  return found as T;
}

const image = element<HTMLImageElement>("action-image");
const status = element("status");
const statusText = element("status-text");

// The page's screen: an integer from 1 to 10 in the address, else 1.
function readScreen(): number {
  const raw = pageQuery().get("screen");
  const number = raw === null ? Number.NaN : Number(raw);
  return Number.isInteger(number) && number >= 1 && number <= 10 ? number : 1;
}

const screenId = readScreen();
const players = new Map<string, HTMLAudioElement>();
let enabled = false;
let imageTimer: number | undefined;

function say(message: string): void {
  statusText.textContent = message;
}

function volumeOf(value: unknown): number {
  return Math.min(1, Math.max(0, finite(value) ?? 0));
}

function stop(audio: HTMLAudioElement): void {
  audio.pause();
  audio.currentTime = 0;
}

function stopAll(): void {
  for (const audio of players.values()) stop(audio);
  players.clear();
}

function setEnabled(value: unknown): void {
  enabled = value === true;
  status.dataset.enabled = String(enabled);
  say(enabled ? "OBS Sound Link enabled" : "OBS Sound Link is off");
  if (!enabled) stopAll();
}

function stopSounds(event: Json): void {
  if (event.id === undefined) {
    stopAll();
  } else {
    const id = String(event.id);
    for (const [key, audio] of players) {
      if (key !== id) continue;
      stop(audio);
      players.delete(key);
    }
  }
  say(enabled ? "Playback stopped" : "OBS Sound Link is off");
}

function showImage(event: Json): void {
  const screen = event.screen === undefined ? 1 : event.screen;
  if (screen !== screenId || typeof event.url !== "string") return;
  const seconds = finite(event.durationSeconds) ?? kImageDefaultSeconds;
  window.clearTimeout(imageTimer);
  image.src = event.url;
  image.hidden = false;
  imageTimer = window.setTimeout(() => {
    image.hidden = true;
    image.removeAttribute("src");
  }, Math.min(60, Math.max(1, seconds)) * 1000);
  say("Showing image");
}

function playSound(event: Json): void {
  if (!enabled || typeof event.url !== "string") return;
  if (event.screen !== undefined && event.screen !== screenId) return;
  stopAll();
  const id = event.id === undefined ? "" : String(event.id);
  const audio = new Audio(event.url);
  audio.volume = volumeOf(event.volume);
  players.set(id, audio);
  const current = () => players.get(id) === audio;
  const forget = () => {
    if (current()) players.delete(id);
  };
  audio.addEventListener("ended", forget);
  audio.addEventListener("error", () => {
    if (!current()) return;
    forget();
    say("This sound is unavailable");
  });
  audio.play().then(
    () => {
      if (current()) say("Playing sound");
    },
    () => {
      // A sound cut by the next one, or one whose file failed (already reported), is not a
      // refusal to start.
      if (!current() || audio.error) return;
      forget();
      say("Could not play sound");
    },
  );
}

function show(raw: unknown): void {
  if (!isRecord(raw)) return;
  switch (raw.type) {
    case "soundOutputEnabled":
      return setEnabled(raw.enabled);
    case "soundVolume": {
      const volume = volumeOf(raw.volume);
      for (const audio of players.values()) audio.volume = volume;
      return;
    }
    case "soundStop":
      return stopSounds(raw);
    case "imagePlayback":
      return showImage(raw);
    case "soundPlayback":
      return playSound(raw);
  }
}

setEnabled(false);
openStream(`/events?screen=${screenId}`, show);
