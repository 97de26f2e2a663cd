// What a profile file is: its fixed names and limits, the twenty settings it carries in their
// eight import groups, and which fields of each record travel. These names are shared by every
// installation, so they never change.

export const kFileFormat = "gantrove-profile";
export const kConfigVersion = 1;
export const kFileExtension = ".quibprofile";
// Both for reading and for writing, in UTF-8 bytes.
export const kMaxFileBytes = 2_000_000;
export const kMaxFileProfiles = 20;
export const kMissingSoundName = "Missing local sound";

export const kGroups = [
  { group: "app", label: "App preferences and username", keys: ["gantrove.username", "gantrove.preferences"] },
  {
    group: "events",
    label: "Event history and filters",
    keys: ["gantrove.events", "gantrove.event-filter", "gantrove.gift-catalog"],
  },
  {
    group: "sounds",
    label: "Sound assignments and volume",
    keys: [
      "gantrove.sound-volume",
      "gantrove.sound-assignments",
      "gantrove.sound-alerts",
      "gantrove.sound-effects-enabled",
      "gantrove.obs-sound-link-enabled",
    ],
  },
  {
    group: "tts",
    label: "Speech settings, voice and saved messages",
    keys: ["gantrove.tts-settings", "gantrove.tts-access", "gantrove.tts-messages"],
  },
  {
    group: "automations",
    label: "Automation actions, hotkeys, screens and cooldowns",
    keys: ["gantrove.automations", "gantrove.automation-cooldowns"],
  },
  {
    group: "lighting",
    label: "WLED and Home Assistant devices",
    keys: ["gantrove.lights", "gantrove.home-assistant.url", "gantrove.home-assistant.lights"],
  },
  { group: "obs", label: "OBS connection settings", keys: ["gantrove.obs-connection"] },
  { group: "overlays", label: "Overlay configurations", keys: ["gantrove.overlays"] },
] as const;

export type GroupName = (typeof kGroups)[number]["group"];
export type FileSettingKey = (typeof kGroups)[number]["keys"][number];

// The twenty settings in group order: the order an export writes them.
export const kFileSettingKeys: readonly FileSettingKey[] = kGroups.flatMap((g) => g.keys);

export function isFileSettingKey(key: string): key is FileSettingKey {
  return (kFileSettingKeys as readonly string[]).includes(key);
}

// Stored as plain text, carried in the file as a JSON string of that text.
export const kPlainTextKeys: readonly FileSettingKey[] = [
  "gantrove.username",
  "gantrove.event-filter",
  "gantrove.home-assistant.url",
];

export function isPlainTextKey(key: string): boolean {
  return (kPlainTextKeys as readonly string[]).includes(key);
}

// ---- The file as this module hands it on ----------------------------------------------------

export interface SoundReference {
  id: string;
  name: string;
}

export interface VoiceReference {
  uri: string;
  name: string;
  lang: string;
}

export interface ProfileReferences {
  sounds: SoundReference[];
  voice?: VoiceReference;
}

export interface ProfileFileEntry {
  id: string;
  name: string;
  icon: string;
  color: string;
  settings: Partial<Record<FileSettingKey, unknown>>;
  references: ProfileReferences;
}

export interface ProfileFile {
  format: typeof kFileFormat;
  configVersion: typeof kConfigVersion;
  appVersion?: string;
  exportedAt?: string;
  defaultProfileId?: string;
  profiles: ProfileFileEntry[];
}

// ---- Fields that travel ---------------------------------------------------------------------

export const kTravellingFields = {
  preferences: ["theme", "accent", "interfaceColors"],
  obsConnection: ["host", "port"],
  ttsSettings: ["voiceURI", "voiceStyle", "rate", "pitch", "volume"],
  ttsAccess: [
    "version",
    "permissions",
    "commentTypes",
    "fanClubLevel",
    "fanClubLevels",
    "topViewerCount",
    "topLikerCount",
    "specialUsers",
    "template",
    "spam",
  ],
  gift: ["id", "name", "coins", "icon", "lastSeen", "confirmedRemoved"],
  event: [
    "id", "type", "username", "nickname", "timestamp", "test", "message", "giftName", "giftId", "giftCoins",
    "quantity", "avatarUrl", "isFollower", "isSuperFan", "isModerator", "fanClubLevel", "totalLikes",
  ],
  automation: [
    "id", "name", "trigger", "triggerMode", "enabled", "minGiftQuantity", "giftMatchType", "minGiftCoins",
    "giftId", "giftName", "hotkey", "cooldownSeconds", "steps",
  ],
  step: ["id", "type", "value", "deviceId", "brightness", "effect", "screen", "duration"],
  overlay: [
    "id", "name", "kind", "title", "target", "whenReached", "increaseBy", "actionId", "timerActionId",
    "timerCompletion", "timerSoundId", "timerEffectSeconds", "timerAdjustments", "goalRoomId", "goalLastLikes",
    "goalHandledTarget", "goalHidden", "durationSeconds", "events", "giftIds", "giftAny", "message",
    "showUsername", "showProfilePicture", "fallbackAvatar", "showFor", "specificUsername", "fontFamily",
    "color", "backgroundColor", "textEffect", "rainbowText", "aura", "bold", "italic", "animation", "x", "y",
    "width", "height", "nowPlayingFields", "nowPlayingLayout",
  ],
  light: [
    "id", "name", "url", "color", "brightness", "on", "presets", "effects", "effect", "group", "online",
    "hardwareName",
  ],
  lightPreset: ["id", "name", "color", "brightness", "on"],
  lightEffect: ["id", "name"],
} as const satisfies Record<string, readonly string[]>;
