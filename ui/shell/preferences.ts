// Appearance of a profile: theme, accent colour and interface colours.
import { readSetting, writeSetting } from "../settings/store";
import { isHexColour, parseWellFormedJson } from "./text";
import { showToast } from "./toast";

export type Theme = "dark" | "light";
export type InterfaceColour = "text" | "muted" | "surface" | "border" | "secondary";

export interface Preferences {
  theme: Theme;
  accent: string;
  interfaceColors: Record<InterfaceColour, string>;
}

export const kPreferencesKey = "gantrove.preferences";
export const kDefaultAccent = "#27c9df";

// Entry, label on the Settings page, default.
export const kInterfaceColours: readonly { key: InterfaceColour; label: string; fallback: string }[] = [
  { key: "text", label: "Primary text", fallback: "#eef1f8" },
  { key: "muted", label: "Secondary text", fallback: "#8b92a3" },
  { key: "surface", label: "Panel colour", fallback: "#171b25" },
  { key: "border", label: "Outlines", fallback: "#262b37" },
  { key: "secondary", label: "Secondary accent", fallback: "#ff7798" },
];

export function defaultInterfaceColours(): Record<InterfaceColour, string> {
  return Object.fromEntries(kInterfaceColours.map((c) => [c.key, c.fallback])) as Record<InterfaceColour, string>;
}

// Stored text as preferences: every field checked on its own, defaults for the rest.
export function readPreferences(text: string | null): Preferences {
  let stored: Record<string, unknown> = {};
  try {
    const value: unknown = text === null ? null : parseWellFormedJson(text);
    if (typeof value === "object" && value !== null && !Array.isArray(value)) stored = value as Record<string, unknown>;
  } catch {
    // not JSON: all defaults
  }
  const colours = defaultInterfaceColours();
  const storedColours = stored.interfaceColors;
  if (typeof storedColours === "object" && storedColours !== null && !Array.isArray(storedColours)) {
    for (const { key } of kInterfaceColours) {
      const value = (storedColours as Record<string, unknown>)[key];
      if (isHexColour(value)) colours[key] = value;
    }
  }
  return {
    theme: stored.theme === "light" ? "light" : "dark",
    accent: isHexColour(stored.accent) ? stored.accent : kDefaultAccent,
    interfaceColors: colours,
  };
}

let current: Preferences = readPreferences(null);

export function preferences(): Preferences {
  return current;
}

export function loadPreferences(): void {
  current = readPreferences(readSetting(kPreferencesKey));
}

export function applyTheme(): void {
  const root = document.documentElement;
  root.dataset.theme = current.theme;
  root.style.setProperty("--cyan", current.accent);
  root.style.setProperty("--ui-text", current.interfaceColors.text);
  root.style.setProperty("--ui-muted", current.interfaceColors.muted);
  root.style.setProperty("--ui-surface", current.interfaceColors.surface);
  root.style.setProperty("--ui-border", current.interfaceColors.border);
  root.style.setProperty("--pink", current.interfaceColors.secondary);
}

// Stores the active preferences, applies them and tells the user. A refused write applies nothing;
// the change stays in memory.
export function savePreferences(): void {
  try {
    writeSetting(kPreferencesKey, JSON.stringify(current));
  } catch {
    showToast("Settings could not be saved. Check this app’s storage permissions.");
    return;
  }
  applyTheme();
  showToast("Settings saved on this device.");
}
