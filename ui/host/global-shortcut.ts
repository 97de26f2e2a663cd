// The global-shortcut plug-in: system-wide accelerators for this window. Every press and release
// of a registered accelerator arrives as one event; this module hands it to the handler the
// registration named.
import { invoke, listen } from "./bridge";

declare module "./commands" {
  interface Commands {
    "plugin:global-shortcut|register": { args: { shortcut: string }; result: number };
    "plugin:global-shortcut|unregister_all": { args: Record<string, never>; result: null };
    "plugin:global-shortcut|is_registered": { args: { shortcut: string }; result: boolean };
  }
}

export const kShortcutEvent = "global-shortcut://event";

export interface ShortcutEvent {
  shortcut: string;
  id: number;
  state: "Pressed" | "Released";
}

export type ShortcutHandler = (event: ShortcutEvent) => void;

const handlers = new Map<number, ShortcutHandler>();
let listening: Promise<unknown> | undefined;

function ensureListening(): Promise<unknown> {
  listening ??= listen<ShortcutEvent>(kShortcutEvent, (event) => {
    if (typeof event !== "object" || event === null) return;
    handlers.get(event.id)?.(event);
  }).catch((error) => {
    listening = undefined;
    throw error;
  });
  return listening;
}

// Registers an accelerator ("CommandOrControl+Shift+K"); rejects when the host refuses it.
export async function registerShortcut(accelerator: string, handler: ShortcutHandler): Promise<number> {
  await ensureListening();
  const id = await invoke("plugin:global-shortcut|register", { shortcut: accelerator });
  handlers.set(id, handler);
  return id;
}

// Removes every shortcut the application holds.
export async function unregisterAllShortcuts(): Promise<void> {
  await invoke("plugin:global-shortcut|unregister_all", {});
  handlers.clear();
}

export function isShortcutRegistered(accelerator: string): Promise<boolean> {
  return invoke("plugin:global-shortcut|is_registered", { shortcut: accelerator });
}
