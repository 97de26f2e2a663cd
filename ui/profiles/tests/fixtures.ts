// Profiles and files for the tests: one profile that uses every setting, and helpers that seed
// the store and write settings as the features store them.
import { loadProfileStore, type ProfileInfo } from "../../settings/store";
import { isPlainTextKey } from "../format";
import type { QuotaStorage } from "../../settings/tests/quota-storage";

export const kImageId = "0f8fad5b-d9cb-469f-a165-70867728950e";

// Every one of the twenty settings, each in the shape its feature stores it.
export function fullSettings(): Record<string, unknown> {
  return {
    "gantrove.username": "streamer.one",
    "gantrove.preferences": {
      theme: "light",
      accent: "#ABCDEF",
      interfaceColors: { text: "#111111", muted: "#222222", surface: "#333333", border: "#444444", secondary: "#555555" },
    },
    "gantrove.events": [
      { id: "1700000000002", type: "gift", username: "fan", nickname: "Fan 🎁", timestamp: 1700000000002, test: false,
        giftId: "5655", giftName: "Rose", giftCoins: 1, quantity: 3, avatarUrl: "https://cdn.test/a.png" },
      { id: "1700000000001", type: "comment", username: "viewer", timestamp: 1700000000001, test: true, message: "hi",
        isFollower: true, isSuperFan: false, isModerator: false, fanClubLevel: 3 },
      { id: "1700000000000", type: "like", username: "liker", timestamp: 1700000000000, test: false, quantity: 5, totalLikes: 1200 },
    ],
    "gantrove.event-filter": "gift",
    "gantrove.gift-catalog": [
      { id: "5655", name: "Rose", coins: 1, icon: "https://cdn.test/rose.png", lastSeen: 1700000000000 },
      { id: "99999999999999999999", name: "Galaxy", lastSeen: 1, confirmedRemoved: true, icon: "" },
    ],
    "gantrove.sound-volume": 0.5,
    "gantrove.sound-assignments": { "sound-a": "follow", "sound-b": { event: "gift", enabled: false, volume: 0.3, giftId: "5655" } },
    "gantrove.sound-alerts": [
      { id: "alert-1", soundId: "sound-c", trigger: "gift", enabled: true, giftId: "5655", volume: 0.8, screen: 2 },
    ],
    "gantrove.sound-effects-enabled": false,
    "gantrove.obs-sound-link-enabled": true,
    "gantrove.tts-settings": { voiceURI: "bf_emma", voiceStyle: "default", rate: 1.2, pitch: 0.9, volume: 0.7 },
    "gantrove.tts-access": {
      version: 2,
      permissions: { followers: true, superFans: false, fanClub: true, topViewers: false, topLikers: false, moderators: true, allUsers: false },
      fanClubLevel: 5,
      topViewerCount: 2,
      topLikerCount: 3,
      specialUsers: [{ username: "vip_user", enabled: true, voiceURI: "am_adam", voiceStyle: "default", rate: 1, pitch: 1, volume: 1 }],
      commentTypes: { all: false, period: true, slash: false },
      template: "{nickname} says {content}",
      spam: {
        cooldownSeconds: 10, queueLength: 50, maxCommentLength: 200, filterLetterSpam: true, filterMentions: true,
        profanityFilter: true, blockOtherAlphabets: false, filterLanguage: "en-US", blockedWords: ["spoiler"], allowedWords: [],
      },
    },
    "gantrove.tts-messages": ["Welcome to the stream!"],
    "gantrove.automations": [
      {
        id: "a1", name: "Timer done", trigger: "timerFinished", triggerMode: "random", enabled: true, minGiftQuantity: 1,
        cooldownSeconds: 30, hotkey: "Ctrl+Shift+K",
        steps: [
          { id: "s1", type: "sound", value: "sound-d", screen: 3 },
          { id: "s2", type: "image", value: kImageId, deviceId: "cat.png", duration: 5, screen: 1 },
          { id: "s3", type: "homeAssistant", value: "turn_on", deviceId: "ha:light.desk" },
          { id: "s4", type: "light", value: "#ff0000", deviceId: "wled-1", brightness: 128, effect: "Solid" },
          { id: "s5", type: "obsMute", value: "true", deviceId: "Mic" },
        ],
      },
      { id: "a2", name: "Big gift", trigger: "gift", enabled: true, minGiftQuantity: 1, giftMatchType: "min_coins", minGiftCoins: 100, giftId: "", steps: [] },
    ],
    "gantrove.automation-cooldowns": { a1: 1700000030000 },
    "gantrove.lights": [
      {
        id: "wled-1", name: "Desk strip", url: "http://192.168.1.50", color: "#ff0000", brightness: 200, on: true,
        presets: [{ id: "p1", name: "Red", color: "#ff0000", brightness: 255, on: true }],
        effects: [{ id: 0, name: "Solid" }], effect: 0, group: "Desk", online: true, hardwareName: "WLED-Desk",
      },
    ],
    "gantrove.home-assistant.url": "http://homeassistant.local:8123",
    "gantrove.home-assistant.lights": [
      { id: "ha:light.desk", entity_id: "light.desk", name: "Desk lamp", supportsColor: true, supportsBrightness: true, effects: ["rainbow"], group: "Desk" },
    ],
    "gantrove.obs-connection": { host: "127.0.0.1", port: 4455 },
    "gantrove.overlays": [
      {
        id: "now-playing", name: "Now playing", kind: "nowPlaying", message: "", events: [],
        nowPlayingFields: { title: true, artist: true, cover: false }, nowPlayingLayout: "card", textEffect: "glow",
        giftAny: true, giftIds: ["5655"], timerAdjustments: { follow: 30, giftCoin: 2, giftId: "5655" },
        x: 10, y: 20, width: 400, height: 120, fontFamily: "Inter, 'Segoe UI', sans-serif",
        color: "#ffffff", backgroundColor: "#000000", showFor: "everyone",
      },
    ],
  };
}

export const profile = (id: string, name = `Name ${id}`): ProfileInfo => ({ id, name, icon: "AB", color: "#123456" });

export function seedStore(storage: QuotaStorage, profiles: ProfileInfo[], activeId = profiles[0]!.id, defaultId = profiles[0]!.id): void {
  storage.setItem("gantrove.profile-store", JSON.stringify({ version: 1, profiles, defaultId, activeId }));
  loadProfileStore();
}

// Stores settings for a profile as the features do (plain text for the three plain settings).
export function storeSettings(storage: QuotaStorage, id: string, settings: Record<string, unknown>): void {
  for (const [key, value] of Object.entries(settings))
    storage.setItem(`${key}.${id}`, isPlainTextKey(key) ? (value as string) : JSON.stringify(value));
}

// A file's text around the given profile entries.
export function fileText(profiles: unknown[], extra: Record<string, unknown> = {}): string {
  return JSON.stringify({ format: "gantrove-profile", configVersion: 1, ...extra, profiles });
}

export function entry(id: string, settings: Record<string, unknown> = {}, name = `File ${id}`): Record<string, unknown> {
  return { id, name, icon: "FI", color: "#abcdef", settings };
}

export interface Download {
  name: string;
  type: string;
  text: () => Promise<string>;
  url: string;
}

// Records every download offered instead of letting the page navigate; object URLs are fake.
export function captureDownloads(vi: typeof import("vitest").vi): { downloads: Download[]; revoked: string[] } {
  const downloads: Download[] = [];
  const revoked: string[] = [];
  const blobs = new Map<string, Blob>();
  vi.spyOn(URL, "createObjectURL").mockImplementation((blob) => {
    const url = `blob:test/${blobs.size + 1}`;
    blobs.set(url, blob as Blob);
    return url;
  });
  vi.spyOn(URL, "revokeObjectURL").mockImplementation((url) => void revoked.push(url));
  vi.spyOn(HTMLAnchorElement.prototype, "click").mockImplementation(function (this: HTMLAnchorElement) {
    const blob = blobs.get(this.href)!;
    downloads.push({ name: this.download, type: blob.type, text: () => blob.text(), url: this.href });
  });
  return { downloads, revoked };
}
