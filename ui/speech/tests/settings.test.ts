import { afterEach, describe, expect, it } from "vitest";
import { useStorage } from "../../settings/storage";
import { QuotaStorage } from "../../settings/tests/quota-storage";
import {
  defaultTtsAccess,
  defaultTtsSettings,
  loadSpeechSettings,
  parseSavedMessages,
  parseTtsAccess,
  parseTtsSettings,
  saveMessages,
  savedMessages,
} from "../settings";

afterEach(() => useStorage(undefined));

describe("voice settings", () => {
  it.each([
    ["unreadable", "{", defaultTtsSettings()],
    ["clamped", '{"voiceURI":"af_sky","rate":9,"pitch":0.1,"volume":-1,"voiceStyle":"calm"}',
      { voiceURI: "af_sky", voiceStyle: "calm", rate: 2, pitch: 0.5, volume: 0 }],
    ["text is no number, an empty voice is the default", '{"voiceURI":"","rate":"1.5"}', defaultTtsSettings()],
  ])("%s", (_, stored, expected) => {
    expect(parseTtsSettings(stored)).toEqual(expected);
  });
});

describe("access settings", () => {
  it("gives the defaults for unreadable or missing text", () => {
    expect(parseTtsAccess(null)).toEqual(defaultTtsAccess());
    expect(parseTtsAccess("[1]")).toEqual(defaultTtsAccess());
  });

  it.each([
    ["an older record with 15 s and 20 items", { version: 1, spam: { cooldownSeconds: 15, queueLength: 20 } }, 0, 100],
    ["an older record with other values", { spam: { cooldownSeconds: 15, queueLength: 21 } }, 15, 21],
    ["a current record keeps 15 s and 20 items", { version: 2, spam: { cooldownSeconds: 15, queueLength: 20 } }, 15, 20],
    ["clamped", { version: 2, spam: { cooldownSeconds: 9999, queueLength: 0 } }, 3600, 1],
  ])("%s", (_, stored, cooldown, queueLength) => {
    const { spam } = parseTtsAccess(JSON.stringify(stored));
    expect([spam.cooldownSeconds, spam.queueLength]).toEqual([cooldown, queueLength]);
  });

  it.each([
    [{ fanClubLevel: 70 }, 50],
    [{ fanClubLevels: [3, 12, "40", 51, 2.5] }, 12],
    [{ fanClubLevels: [] }, 1],
    [{ fanClubLevel: 4, fanClubLevels: [30] }, 4],
    [{ fanClubLevel: "9", fanClubLevels: [30] }, 1],
  ])("fan club level of %j", (stored, level) => {
    expect(parseTtsAccess(JSON.stringify(stored)).fanClubLevel).toBe(level);
  });

  it("reads each field by its own rule", () => {
    const stored = {
      version: 2,
      permissions: { followers: true, superFans: "true", allUsers: 1 },
      topViewerCount: 7,
      topLikerCount: "2",
      commentTypes: { all: true, period: true, slash: true },
      template: "x".repeat(400),
      spam: {
        maxCommentLength: 0,
        filterLetterSpam: 0,
        filterMentions: false,
        blockOtherAlphabets: "yes",
        filterLanguage: "pt-BR-x",
        blockedWords: ["  Bad  ", "bad", "", 3, "y".repeat(80)],
      },
      specialUsers: [
        { username: "ok_user", enabled: true, rate: 0, pitch: "1.5", volume: 3, voiceURI: "v".repeat(600) },
        { username: "x", enabled: true },
        { username: "no_flag" },
        { username: "second.one", enabled: false, voiceStyle: 5 },
      ],
    };
    const access = parseTtsAccess(JSON.stringify(stored));
    expect(access.permissions).toMatchObject({ followers: true, superFans: false, allUsers: false });
    expect([access.topViewerCount, access.topLikerCount]).toEqual([3, 1]);
    expect(access.commentTypes).toEqual({ all: false, period: true, slash: false });
    expect(access.template).toHaveLength(300);
    expect(access.spam).toMatchObject({
      maxCommentLength: 1,
      filterLetterSpam: true,
      filterMentions: false,
      profanityFilter: true,
      blockOtherAlphabets: false,
      filterLanguage: "en-US",
      blockedWords: ["bad", "y".repeat(60)],
      allowedWords: [],
    });
    expect(access.specialUsers).toEqual([
      { username: "ok_user", enabled: true, voiceURI: "v".repeat(500), voiceStyle: "default", rate: 1, pitch: 1.5, volume: 1 },
      { username: "second.one", enabled: false, voiceURI: "", voiceStyle: "default", rate: 1, pitch: 1, volume: 1 },
    ]);
  });

  it("keeps the first 100 valid special users and 100 distinct words", () => {
    const users = Array.from({ length: 120 }, (_, i) => ({ username: `user${i}`, enabled: true }));
    const words = Array.from({ length: 150 }, (_, i) => `w${i % 130}`);
    const access = parseTtsAccess(JSON.stringify({ specialUsers: [{ username: "!" }, ...users], spam: { allowedWords: words } }));
    expect(access.specialUsers).toHaveLength(100);
    expect(access.specialUsers[0]?.username).toBe("user0");
    expect(access.spam.allowedWords).toHaveLength(100);
  });
});

describe("saved messages", () => {
  it("drops blank, long and non-text entries and keeps at most 20", () => {
    expect(parseSavedMessages(JSON.stringify(["a", " ", 3, "b".repeat(501), "c"]))).toEqual(["a", "c"]);
    expect(parseSavedMessages(JSON.stringify(Array.from({ length: 25 }, (_, i) => `m${i}`)))).toHaveLength(20);
    expect(parseSavedMessages("{}")).toEqual([]);
  });

  it("a refused write leaves the stored text and the list in memory as they were", () => {
    const storage = new QuotaStorage();
    storage.setItem("gantrove.tts-messages.default", '["kept"]');
    useStorage(storage);
    loadSpeechSettings();
    storage.fillLeaving(10);
    expect(() => saveMessages(["kept", "x".repeat(500)])).toThrow();
    expect(savedMessages()).toEqual(["kept"]);
    expect(storage.getItem("gantrove.tts-messages.default")).toBe('["kept"]');
  });
});
