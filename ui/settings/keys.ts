// Storage keys. A per-profile setting lives under its base key, a dot and the profile's id.

export const kProfileStoreKey = "gantrove.profile-store";

// Every per-profile base key, in the order profile operations walk them.
export const kProfileKeys = [
  "gantrove.username",
  "gantrove.preferences",
  "gantrove.events",
  "gantrove.event-filter",
  "gantrove.gift-catalog",
  "gantrove.sound-volume",
  "gantrove.sound-assignments",
  "gantrove.sound-alerts",
  "gantrove.sound-effects-enabled",
  "gantrove.obs-sound-link-enabled",
  "gantrove.tts-settings",
  "gantrove.tts-access",
  "gantrove.tts-messages",
  "gantrove.automations",
  "gantrove.automation-cooldowns",
  "gantrove.lights",
  "gantrove.home-assistant.url",
  "gantrove.home-assistant.lights",
  "gantrove.obs-connection",
  "gantrove.overlays",
  "gantrove.soundboards",
  "gantrove.gift-catalog-verified-ids",
] as const;

export type ProfileKey = (typeof kProfileKeys)[number];

export function settingKey(base: string, profileId: string): string {
  return `${base}.${profileId}`;
}
