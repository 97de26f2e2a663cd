// The overlay manager: the editor's copy of the list and its operations (new, duplicate, save,
// delete, select), the browser-source URLs, the test, and the now-playing poll. The page
// (page.ts) draws this state and calls these operations.
import { errorMessage, inHost } from "../host/bridge";
import { confirmDialog } from "../shell/dialog";
import { showToast } from "../shell/toast";
import { cutText } from "../shell/text";
import { nowPlaying, overlaySourceUrl, publishDirect } from "./commands";
import { remainingMs } from "./countdown";
import { countdowns, metrics } from "./live";
import { publishOverlayEvent, type SampleType } from "./overlay-event";
import { copyOverlay, newOverlay, newOverlayId, type OverlayConfig } from "./records";
import { kSampleTrack } from "./sample-track";
import { kSaveFailed, savedOverlays, writeOverlays } from "./store";

export const kTestListenMs = 1500;
export const kNowPlayingPollMs = 2500;

interface Editor {
  copy: OverlayConfig[];
  selectedId: string;
  unsaved: boolean;
  // Overlays whose goal target was changed in the editor: their goal state is the editor's.
  targetEdited: Set<string>;
}

const editor: Editor = { copy: [], selectedId: "", unsaved: false, targetEdited: new Set() };
let sourceUrl = "";

export function editorState(): Readonly<Editor> {
  return editor;
}

export function selected(): OverlayConfig | undefined {
  return editor.copy.find((overlay) => overlay.id === editor.selectedId);
}

export function currentSourceUrl(): string {
  return sourceUrl;
}

// The editor's copy taken afresh from the saved list; the selection stays when it still exists.
export function takeCopy(): void {
  editor.copy = savedOverlays().map(copyOverlay);
  editor.unsaved = false;
  editor.targetEdited.clear();
  if (!editor.copy.some((overlay) => overlay.id === editor.selectedId)) editor.selectedId = editor.copy[0]?.id ?? "";
}

// After a profile switch: the new list, its first overlay selected.
export function profileSwitched(): void {
  editor.selectedId = "";
  takeCopy();
}

export function markTargetEdited(id: string): void {
  editor.targetEdited.add(id);
}

export function changeSelected(change: (overlay: OverlayConfig) => OverlayConfig): void {
  editor.copy = editor.copy.map((overlay) => (overlay.id === editor.selectedId ? change(overlay) : overlay));
  editor.unsaved = true;
}

// ---- The source URL --------------------------------------------------------------------------------

// Asked the first time the page opens in the desktop app; a failure is shown and asked again next
// time.
export async function ensureSourceUrl(): Promise<void> {
  if (sourceUrl !== "" || !inHost()) return;
  try {
    sourceUrl = await overlaySourceUrl();
  } catch (error) {
    const message = errorMessage(error);
    showToast(message.trim() !== "" ? message : "The local overlay server is unavailable.");
  }
}

// The browser-source URL of an overlay with the live values of this moment.
export function overlayUrl(overlay: OverlayConfig, preview = false): string {
  if (sourceUrl === "") return "";
  const state = countdowns.state(overlay);
  const record = { ...overlay, metrics: { ...metrics.counts }, timer: { ...state, remainingMs: remainingMs(state, Date.now()) } };
  return `${sourceUrl}?config=${encodeURIComponent(JSON.stringify(record))}${preview ? "&preview=1" : ""}`;
}

// ---- Page buttons --------------------------------------------------------------------------------

export function addOverlay(): void {
  const overlay = newOverlay();
  editor.copy = [...editor.copy, overlay];
  editor.selectedId = overlay.id;
  editor.unsaved = true;
}

export function duplicateSelected(): void {
  const source = selected();
  if (!source) return;
  const copy = { ...copyOverlay(source), id: newOverlayId(), name: cutText(`${source.name} copy`, 40) };
  editor.copy = [...editor.copy, copy];
  editor.selectedId = copy.id;
  editor.unsaved = true;
}

const kGoalFields = ["goalRoomId", "goalLastLikes", "goalHandledTarget", "goalHidden", "target"] as const;

// The list to store: the editor's records, but the goal state as it stands in the saved list
// (goals move on while the editor is open) unless the editor changed that goal's target.
function listToStore(list: OverlayConfig[]): OverlayConfig[] {
  const saved = new Map(savedOverlays().map((overlay) => [overlay.id, overlay]));
  return list.map((overlay) => {
    const live = saved.get(overlay.id);
    const copy = copyOverlay(overlay);
    if (!live || editor.targetEdited.has(overlay.id)) return copy;
    for (const field of kGoalFields) (copy as Record<string, unknown>)[field] = live[field];
    return copy;
  });
}

// Every overlay's Now Playing track is sent again by the next poll.
function forgetTracks(): void {
  nowPlayingSent.clear();
}

export function saveEditor(): boolean {
  const list = listToStore(editor.copy);
  if (!writeOverlays(list)) {
    showToast(kSaveFailed);
    return false;
  }
  forgetTracks();
  for (const overlay of list) publishOverlayEvent({ type: "overlayConfig", overlayId: overlay.id, config: overlay });
  takeCopy();
  showToast("Overlay saved on this device.");
  return true;
}

export async function deleteSelected(): Promise<boolean> {
  const doomed = selected();
  if (!doomed) return false;
  if (!(await confirmDialog("Delete this overlay from this device?", "Delete overlay", "Delete overlay?"))) return false;
  const list = listToStore(editor.copy.filter((overlay) => overlay.id !== doomed.id));
  if (!writeOverlays(list)) {
    showToast("Gantrove could not save the deletion. The overlay is still available; try again.");
    editor.unsaved = true;
    return false;
  }
  countdowns.drop(doomed.id);
  editor.selectedId = "";
  takeCopy();
  showToast("Overlay deleted and saved on this device.");
  return true;
}

// Selecting another overlay: unsaved edits are dropped only when the user agrees.
export async function selectOverlay(id: string): Promise<boolean> {
  if (id === editor.selectedId) return false;
  if (editor.unsaved) {
    const discard = await confirmDialog("Discard unsaved edits before switching overlays?", "Discard edits", "Unsaved overlay edits");
    if (!discard) return false;
    takeCopy();
  }
  editor.selectedId = id;
  return true;
}

// The leave guard while the copy is unsaved.
export async function confirmLeave(): Promise<boolean> {
  if (!editor.unsaved) return true;
  const discard = await confirmDialog("Leave this editor and discard unsaved overlay edits?", "Discard edits", "Unsaved overlay edits");
  if (discard) takeCopy();
  return discard;
}

// ---- Test --------------------------------------------------------------------------------------

export function sampleTypeOf(overlay: OverlayConfig): SampleType {
  return overlay.events.find((kind) => kind !== "tts") ?? "follow";
}

// Waits at most 1,500 ms for the preview frame's answer to a test of `overlayId`.
function previewAnswer(frame: Window | null | undefined, overlayId: string): { answered: Promise<boolean>; stop: () => void } {
  let stop = () => {};
  const answered = new Promise<boolean>((resolve) => {
    if (!frame) return resolve(false);
    const onMessage = (message: MessageEvent) => {
      const data = message.data as { type?: unknown; overlayId?: unknown } | null;
      if (message.source !== frame || data?.type !== "gantrove-overlay-test" || data.overlayId !== overlayId) return;
      finish(true);
    };
    const timer = window.setTimeout(() => finish(false), kTestListenMs);
    const finish = (value: boolean) => {
      window.clearTimeout(timer);
      window.removeEventListener("message", onMessage);
      resolve(value);
    };
    stop = () => finish(false);
    window.addEventListener("message", onMessage);
  });
  return { answered, stop };
}

export function testMessage(previewAnswered: boolean, obsCount: number): string {
  if (previewAnswered && obsCount > 0) return "Overlay tested in local visual preview and sent to the connected OBS source.";
  if (previewAnswered) return "Overlay tested in local visual preview. No OBS browser source received it.";
  if (obsCount > 0) return "Overlay test sent to OBS, but the local preview did not receive it.";
  return "No local preview or OBS browser source received the test.";
}

export async function testOverlay(overlay: OverlayConfig, frame: Window | null | undefined): Promise<string> {
  if (overlay.kind === "nowPlaying") {
    try {
      const taken = await publishDirect({ type: "nowPlaying", overlayId: overlay.id, test: true, ...kSampleTrack, artwork: null });
      return taken > 0 ? "Now Playing preview sent to local and connected OBS sources." : "No local preview or OBS browser source received the test.";
    } catch {
      return "Could not send the Now Playing test. Check the local source connection and try again.";
    }
  }
  const sampleType = sampleTypeOf(overlay);
  const listening = previewAnswer(frame, overlay.id);
  let taken: number;
  try {
    taken = await publishDirect({ type: "overlayTest", overlayId: overlay.id, sampleType, });
  } catch {
    listening.stop();
    return "Could not send the overlay test. Check the local source connection and try again.";
  }
  const answered = await listening.answered;
  return testMessage(answered, Math.max(0, taken - (answered ? 1 : 0)));
}

// ---- Now playing ---------------------------------------------------------------------------------

// Overlay id -> the JSON text of the track last published to it.
const nowPlayingSent = new Map<string, string>();
let lastNowPlayingError = "";

// One poll; polls may overlap, and the map entry is set before each publish, so overlapping
// polls publish a track to an overlay once.
export async function pollNowPlaying(): Promise<void> {
  const targets = savedOverlays().filter((overlay) => overlay.kind === "nowPlaying");
  if (!inHost() || targets.length === 0) {
    nowPlayingSent.clear();
    return;
  }
  try {
    const reply = await nowPlaying();
    lastNowPlayingError = "";
    const text = JSON.stringify(reply);
    for (const overlay of targets) {
      if (nowPlayingSent.get(overlay.id) === text) continue;
      nowPlayingSent.set(overlay.id, text);
      await publishDirect({ ...(reply ?? {}), type: "nowPlaying", overlayId: overlay.id });
    }
  } catch (error) {
    const message = errorMessage(error);
    if (message !== lastNowPlayingError) showToast(`Now Playing could not read a system media session: ${message}`);
    lastNowPlayingError = message;
  }
}

let nowPlayingTimer: number | undefined;

export function startNowPlayingPoll(): void {
  if (nowPlayingTimer !== undefined) return;
  nowPlayingTimer = window.setInterval(() => void pollNowPlaying(), kNowPlayingPollMs);
}
