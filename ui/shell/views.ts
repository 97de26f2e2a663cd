// The control room's views as tables: the sidebar's groups, the names navigation accepts, the
// breadcrumbs, and the rules of the top bar's search box.

export interface ViewInfo {
  name: string;
  icon: string;
  group: string;
}

// Sidebar order, by group.
export const kSidebar: readonly ViewInfo[] = [
  { group: "HOME", name: "Home", icon: "⌂" },
  { group: "LIVE", name: "TikTok LIVE", icon: "◉" },
  { group: "ALERTS", name: "Text to speech", icon: "♪" },
  { group: "ALERTS", name: "Sound effects", icon: "♫" },
  { group: "ACTIONS", name: "Actions and automation", icon: "⌘" },
  { group: "ACTIONS", name: "Overlays", icon: "▣" },
  { group: "ACTIONS", name: "Screens", icon: "▤" },
  { group: "TOOLS", name: "Connections", icon: "⌁" },
  { group: "TOOLS", name: "Lighting", icon: "☼" },
  { group: "TOOLS", name: "Games", icon: "▣" },
  { group: "SETUP", name: "OBS integration", icon: "▧" },
  { group: "SETUP", name: "Profiles", icon: "▦" },
  { group: "SETUP", name: "Settings", icon: "⚙" },
];

// The order the search box and its suggestions use.
export const kViewList: readonly string[] = [
  "Home",
  "TikTok LIVE",
  "Sound effects",
  "Text to speech",
  "Actions and automation",
  "Overlays",
  "Screens",
  "Connections",
  "Lighting",
  "Games",
  "OBS integration",
  "Profiles",
  "Settings",
];

export const kSuggestions: readonly string[] = [
  ...kViewList,
  "Account",
  "Theme",
  "Accent colour",
  "TikTok username",
  "Export configuration",
];

// Names navigation accepts besides the views.
const kAliases: Record<string, string> = { Overview: "Home", Events: "TikTok LIVE", Account: "Settings" };

export function mappedView(name: string): string {
  return kAliases[name] ?? name;
}

// Every view the sidebar, the search box and the aliases lead to: each needs a renderer.
export function reachableViews(): string[] {
  return [...new Set([...kSidebar.map((info) => info.name), ...kViewList, ...Object.values(kAliases)])];
}

export function breadcrumb(view: string): string {
  return view === "Actions and automation" ? "Actions" : view;
}

export function viewInfo(view: string): ViewInfo | undefined {
  return kSidebar.find((info) => info.name === view);
}

// What each view offers, for the search box's last rule and for headings.
export interface Section {
  view: string;
  title: string;
  features: readonly string[];
}

export const kSections: readonly Section[] = [
  { view: "TikTok LIVE", title: "Connect your LIVE.", features: ["Follows, gifts, likes and chat", "Viewer count", "Local event processing"] },
  { view: "Sound effects", title: "Give every moment a sound.", features: ["Browse local sounds", "Create event sound alerts", "Preview and control playback"] },
  { view: "Text to speech", title: "Let your audience speak.", features: ["Choose a voice", "Set viewer permissions", "Preview messages"] },
  { view: "Actions and automation", title: "Automation is on the way.", features: [] },
  { view: "Connections", title: "Connect your smart home.", features: [] },
  { view: "Lighting", title: "Lighting is coming soon.", features: [] },
  { view: "OBS integration", title: "Connect your stream setup.", features: ["Connect to OBS", "Switch scenes", "Control sources"] },
  { view: "Profiles", title: "Keep each stream setup ready.", features: ["Create a profile", "Save event settings", "Switch setups"] },
  { view: "Games", title: "Turn LIVE events into games.", features: ["Custom weighted wheel", "Follow and gift triggers", "LIVE name spinner"] },
  { view: "Settings", title: "Your setup, your way.", features: ["Local profile", "App preferences", "About Gantrove"] },
];

const kAccountWords = ["account", "sign in", "linked devices"];
const kSettingsWords = [
  "theme", "appearance", "dark", "light", "accent colour", "colour", "accent color", "color",
  "tiktok username", "username", "profile", "export configuration", "configuration", "backup",
  "download", "about", "development", "feedback", "support", "bug", "error", "report",
];

// Where a committed search goes: a view (or "Account"), and for settings words the text for the
// Settings page's own search field. Null when the text is empty or nothing matches.
export interface SearchTarget {
  view: string;
  settingsQuery?: string;
}

export function searchTarget(text: string): SearchTarget | null {
  const q = text.trim().toLowerCase();
  if (q === "") return null;
  const exact = kViewList.find((view) => view.toLowerCase() === q);
  if (exact) return { view: exact };
  if (kAccountWords.some((word) => word.startsWith(q))) return { view: "Account" };
  if (kSettingsWords.some((word) => word.startsWith(q))) return { view: "Settings", settingsQuery: q };
  const partial = kViewList.find((view) => view.toLowerCase().includes(q));
  if (partial) return { view: partial };
  const section = kSections.find(
    (s) => s.title.toLowerCase().includes(q) || s.features.some((f) => f.toLowerCase().includes(q)),
  );
  return section ? { view: section.view } : null;
}
