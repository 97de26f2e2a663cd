// The registration points through which features join the shell. A feature's register.ts fills
// its slots when it is imported (ui/features.ts lists those imports); the shell runs each list in
// its fixed order and skips what nobody filled. Nothing here knows any feature.
import type { TemplateResult } from "lit-html";

type Step = () => void;

// Every list of ordered slots, as each is made.
const slotLists: OrderedSlots<string>[] = [];

// Named steps run in a fixed order. Several features may fill one name; they run in the order
// they registered. A step that needs to wait starts its own work and returns. Every name is meant
// to be filled: by a feature, or, for the names in `own`, by the caller of `run`.
export class OrderedSlots<Name extends string> {
  private readonly steps = new Map<Name, Step[]>();

  constructor(
    readonly order: readonly Name[],
    readonly own: readonly Name[] = [],
  ) {
    slotLists.push(this);
  }

  // Whether a feature (or the caller of `run`, for its own names) fills the name.
  filled(name: Name): boolean {
    return this.own.includes(name) || (this.steps.get(name)?.length ?? 0) > 0;
  }

  add(name: Name, step: Step): void {
    const list = this.steps.get(name);
    if (list) list.push(step);
    else this.steps.set(name, [step]);
  }

  // Runs every step in order; `own` steps of the caller run first at their names.
  run(own: Partial<Record<Name, Step>> = {}): void {
    for (const name of this.order) {
      own[name]?.();
      for (const step of this.steps.get(name) ?? []) step();
    }
  }

  // Only for tests: forget every registration.
  clear(): void {
    this.steps.clear();
  }
}

// When the script loads, in every window: each feature reads its state from the active profile.
// Then the in-window listeners are installed.
export const scriptLoad = new OrderedSlots([
  "overlays",
  "countdowns",
  "obs-connection",
  "history",
  "gift-catalog",
  "sounds",
  "speech",
  "cooldowns",
  "lighting",
  "actions",
  "hotkeys",
] as const);

// Main-window start-up after the theme, the sidebar's profile and the Home view, in this order;
// each feature starts its own timers here. "second-launch" is the shell's own. The speech preload
// runs separately, when the window is idle.
export const mainStart = new OrderedSlots(
  [
    "gift-catalog",
    "sound-output",
    "second-launch",
    "account-timer",
    "now-playing",
    "live",
    "sound-library",
    "shortcuts",
  ] as const,
  ["second-launch"],
);
export const speechPreload = new OrderedSlots(["speech"] as const);

// A profile switch: first stop what belongs to the old profile, then reload every feature from the
// new one ("username" and "preferences" are the settings store's own), then start what needs the
// new data.
export const profileStop = new OrderedSlots(["sounds", "speech", "obs"] as const);
export const profileLoad = new OrderedSlots(
  [
    "username",
    "likes",
    "preferences",
    "history",
    "gift-catalog",
    "obs-connection",
    "overlays",
    "speech",
    "sounds",
    "sound-output",
    "actions",
    "shortcuts",
    "lighting",
  ] as const,
  ["username", "preferences"],
);
export const profileAfter = new OrderedSlots(["gift-catalog"] as const);

// Run after the TikTok user name of the active profile was saved on the Settings page.
export const usernameSaved = new OrderedSlots(["likes"] as const);

// Every list of ordered slots the shell runs.
export function orderedSlotLists(): readonly OrderedSlots<string>[] {
  return slotLists;
}

// ---- Views ---------------------------------------------------------------------------------

export interface ViewContext {
  // This render's generation: asynchronous work compares it with `currentGeneration()` (or
  // draws through `drawIfCurrent`) and draws nothing once it has moved on.
  generation: number;
  page: HTMLElement;
}

// Draws a view. The returned template becomes the page's whole content.
export type ViewRenderer = (context: ViewContext) => TemplateResult | void;

const views = new Map<string, ViewRenderer>();

export function registerView(name: string, renderer: ViewRenderer): void {
  views.set(name, renderer);
}

export function viewRenderer(name: string): ViewRenderer | undefined {
  return views.get(name);
}

// Leaving a view: `navigate` calls the hook when a view other than `view` is asked for while
// `view` is the active one; `renderView` calls the other kind on every render of another view.
const navigateAway = new Map<string, Step[]>();
const renderElsewhere = new Map<string, Step[]>();

function addHook(map: Map<string, Step[]>, view: string, step: Step): void {
  const list = map.get(view);
  if (list) list.push(step);
  else map.set(view, [step]);
}

export function onNavigateAway(view: string, step: Step): void {
  addHook(navigateAway, view, step);
}

export function onRenderElsewhere(view: string, step: Step): void {
  addHook(renderElsewhere, view, step);
}

export function navigateAwayHooks(view: string): readonly Step[] {
  return navigateAway.get(view) ?? [];
}

export function renderElsewhereHooks(rendered: string): Step[] {
  const due: Step[] = [];
  for (const [view, steps] of renderElsewhere) if (view !== rendered) due.push(...steps);
  return due;
}

// ---- Page sections other features fill ------------------------------------------------------

// Sections of the Settings page the shell frames and a feature fills. The content is drawn with
// the page (the account section shows "Loading account…" without one); `mounted` runs once the
// page is in the document (asynchronous content checks the generation before it draws).
export interface PageSection {
  content?: (generation: number) => TemplateResult;
  mounted?: (generation: number) => void;
}
export const kSettingsSectionNames = ["account", "profile-files"] as const;
export type SettingsSectionName = (typeof kSettingsSectionNames)[number];
const settingsSections = new Map<SettingsSectionName, PageSection>();

export function registerSettingsSection(name: SettingsSectionName, section: PageSection): void {
  settingsSections.set(name, section);
}

export function settingsSection(name: SettingsSectionName): PageSection | undefined {
  return settingsSections.get(name);
}

// ---- Services one feature offers to others ---------------------------------------------------

// What the shell knows of a library sound; the sound library's feature may add fields by merging
// into this interface.
export interface LibrarySoundSummary {
  id: string;
  // The name the streamer knows the sound by.
  name: string;
  event: string;
}

export interface ProfileSummary {
  id: string;
  name: string;
}

// Services by name. A feature that offers one calls `provide`; users ask `provider` and treat a
// missing one as that feature not being in the build. Features add names by merging into this
// interface from their own folder.
export interface Providers {
  // The account: sign-in callback links ("gantrove://auth/callback?...") and the account refresh.
  // `completeSignIn` answers true when the link completed a sign-in, false for other links.
  account: {
    completeSignIn(url: string): Promise<boolean>;
    refreshAccount(): Promise<void>;
  };
  // The sound library shared by all profiles. Rejects when the library cannot be read.
  "sound-library": () => Promise<readonly LibrarySoundSummary[]>;
  // Draws the standalone game of a game window ("wheel" or "names") into the page element.
  "game-view": (kind: "wheel" | "names", page: HTMLElement) => Promise<void> | void;
  // The Profiles page's profile-file buttons: one for the panel, one per profile card.
  "profile-file-buttons": {
    panel: () => TemplateResult;
    card: (profile: ProfileSummary) => TemplateResult;
  };
}

// Every service name, once, merged names included: the compiler holds this table to `Providers`
// both ways, so the assembled program can be checked for services nobody offers.
const kDeclaredProviders: Record<keyof Providers, true> = {
  account: true,
  "sound-library": true,
  "game-view": true,
  "profile-file-buttons": true,
  "action-image": true,
};
export const kProviderNames = Object.keys(kDeclaredProviders) as readonly (keyof Providers)[];

const providers = new Map<keyof Providers, unknown>();

export function provide<K extends keyof Providers>(name: K, service: Providers[K]): void {
  providers.set(name, service);
}

export function provider<K extends keyof Providers>(name: K): Providers[K] | undefined {
  return providers.get(name) as Providers[K] | undefined;
}
