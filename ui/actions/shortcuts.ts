// Key chords and global shortcuts: the chord a key press records, its accelerator, the
// registration runs that give every manual action's chord to the global-shortcut plug-in, what a
// press does, and the in-window fallback outside the desktop host.
import { inHost } from "../host/bridge";
import { isShortcutRegistered, registerShortcut, unregisterAllShortcuts, type ShortcutEvent } from "../host/global-shortcut";
import { runAction, savedAction, savedActions } from "./engine";
import type { Action } from "./model";

export const kDebounceMs = 180;
export const kShortcutFailedText = "This shortcut is unavailable or already used by another app.";
export const kShortcutWorksText = "Works in the background; assign the same keys to Stream Deck’s Hotkey action.";

export interface ChordKey {
  key: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

const kFunctionKey = /^F([1-9]|1[0-2])$/;

// The chord of a key press, or empty text when the press cannot be a shortcut: a character needs
// a modifier, and of the longer keys only F1 to F12 count.
export function readChord(event: ChordKey): string {
  const modifiers = [
    event.ctrlKey ? "Ctrl" : "",
    event.altKey ? "Alt" : "",
    event.shiftKey ? "Shift" : "",
    event.metaKey ? "Meta" : "",
  ].filter((part) => part !== "");
  const single = [...event.key].length === 1;
  if (single && modifiers.length === 0) return "";
  if (!single && !kFunctionKey.test(event.key)) return "";
  return [...modifiers, single ? event.key.toUpperCase() : event.key].join("+");
}

export function toAccelerator(chord: string): string {
  return chord
    .split("+")
    .map((part) => (part === "Ctrl" ? "CommandOrControl" : part === "Meta" ? "Super" : part))
    .join("+");
}

// Library sounds that carry a chord; the sound library registers itself here.
export interface ShortcutSounds {
  sounds(): readonly { id: string; shortcut?: string }[];
  play(id: string): void;
}

let shortcutSounds: ShortcutSounds | undefined;

export function registerShortcutSounds(source: ShortcutSounds): void {
  shortcutSounds = source;
}

// ---- Presses ---------------------------------------------------------------------------------

function isEditable(element: Element | null): boolean {
  if (!element) return false;
  if (element instanceof HTMLElement && element.isContentEditable) return true;
  return element instanceof HTMLInputElement || element instanceof HTMLTextAreaElement || element instanceof HTMLSelectElement;
}

// A press is for this window's own typing when the main window has the focus in an editable field.
function typingHere(): boolean {
  return document.hasFocus() && isEditable(document.activeElement);
}

function isShortcutAction(action: Action): boolean {
  return action.enabled && action.trigger === "manual" && action.hotkey !== "";
}

function actionHandler(id: string, hotkey: string) {
  return (event: ShortcutEvent) => {
    if (event.state !== "Pressed") return;
    const action = savedAction(id);
    if (!action || !isShortcutAction(action) || action.hotkey !== hotkey) return;
    if (typingHere()) return;
    void runAction(action);
  };
}

function soundHandler(id: string) {
  return (event: ShortcutEvent) => {
    if (event.state !== "Pressed" || typingHere()) return;
    shortcutSounds?.play(id);
  };
}

// ---- Registration ----------------------------------------------------------------------------

const failed = new Set<string>();
let timer: ReturnType<typeof setTimeout> | undefined;
let chain: Promise<void> = Promise.resolve();

// Whether the action's chord could not be registered in the last run.
export function shortcutFailed(actionId: string): boolean {
  return failed.has(actionId);
}

export function shortcutStatusText(actionId: string): string {
  return failed.has(actionId) ? kShortcutFailedText : kShortcutWorksText;
}

async function tryRegister(accelerator: string, handler: (event: ShortcutEvent) => void): Promise<boolean> {
  try {
    await registerShortcut(accelerator, handler);
    return await isShortcutRegistered(accelerator);
  } catch {
    return false;
  }
}

function rewriteStatusLines(): void {
  for (const line of document.querySelectorAll<HTMLElement>("[data-hotkey-status]"))
    line.textContent = shortcutStatusText(line.dataset.hotkeyStatus ?? "");
}

async function registrationRun(): Promise<void> {
  await unregisterAllShortcuts();
  failed.clear();
  const taken = new Set<string>();
  for (const action of savedActions().filter(isShortcutAction)) {
    const accelerator = toAccelerator(action.hotkey);
    if (taken.has(accelerator) || !(await tryRegister(accelerator, actionHandler(action.id, action.hotkey)))) {
      failed.add(action.id);
      continue;
    }
    taken.add(accelerator);
  }
  for (const sound of shortcutSounds?.sounds() ?? []) {
    if (!sound.shortcut) continue;
    const accelerator = toAccelerator(sound.shortcut);
    if (taken.has(accelerator)) continue;
    if (await tryRegister(accelerator, soundHandler(sound.id))) taken.add(accelerator);
  }
  rewriteStatusLines();
}

// Schedules a registration run 180 ms from now (a newer call replaces one not yet started). Runs
// follow one another: each starts after the previous one ended, however that ended.
export function registerGlobalShortcuts(): void {
  if (!inHost()) return;
  if (timer !== undefined) clearTimeout(timer);
  timer = setTimeout(() => {
    timer = undefined;
    chain = chain.then(registrationRun).catch(() => {});
  }, kDebounceMs);
}

// Outside the desktop host: a chord pressed anywhere in the page but an editable field runs the
// first saved manual action that carries it.
export function handleFallbackKey(event: KeyboardEvent): void {
  if (inHost()) return;
  if (isEditable(event.target instanceof Element ? event.target : null)) return;
  const chord = readChord(event);
  if (chord === "") return;
  const action = savedActions().find((a) => isShortcutAction(a) && a.hotkey === chord);
  if (!action) return;
  event.preventDefault();
  void runAction(action);
}

export function installShortcutFallback(): void {
  document.addEventListener("keydown", handleFallbackKey);
}
