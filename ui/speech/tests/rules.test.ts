import { describe, expect, it } from "vitest";
import {
  fillSpeechTemplate,
  filterComment,
  mayUseSpeech,
  recordViewerActivity,
  setCommentType,
  setSpeechPermission,
  viewerRank,
  type ActivityMap,
  type CommentTypes,
  type SpeechEvent,
} from "../rules";
import { emojiToWords, spokenName, spokenText } from "../spoken";
import { defaultTtsAccess, type TtsAccess } from "../settings";

const comment = (fields: Partial<SpeechEvent> = {}): SpeechEvent => ({ type: "comment", username: "viewer", message: "hi", ...fields });

function access(change: (a: TtsAccess) => void = () => {}): TtsAccess {
  const a = defaultTtsAccess();
  change(a);
  return a;
}

describe("viewer ranking", () => {
  it("counts every event, likes by quantity, and ranks ties by handle", () => {
    const map: ActivityMap = new Map();
    for (const event of [
      comment({ username: "@Bee" }),
      comment({ username: "ant" }),
      { type: "like", username: "ant", quantity: 15 },
      { type: "like", username: "cat" },
      comment({ username: "" }),
    ])
      recordViewerActivity(map, event);
    expect(map.get("bee")).toEqual({ activity: 1, likes: 0 });
    expect(map.has("")).toBe(false);
    expect([viewerRank(map, "ant", "activity"), viewerRank(map, "bee", "activity"), viewerRank(map, "cat", "activity")]).toEqual([1, 2, 3]);
    expect([viewerRank(map, "ant", "likes"), viewerRank(map, "cat", "likes"), viewerRank(map, "bee", "likes")]).toEqual([1, 2, undefined]);
    expect(viewerRank(map, "nobody", "activity")).toBeUndefined();
  });
});

describe("eligibility", () => {
  it.each([
    ["defaults read nobody", access(), comment({ isFollower: true, isModerator: true }), {}, false],
    ["all users read everyone", access((a) => (a.permissions.allUsers = true)), comment(), {}, true],
    ["followers", access((a) => (a.permissions.followers = true)), comment({ isFollower: true }), {}, true],
    ["not a follower", access((a) => (a.permissions.followers = true)), comment({ isFollower: false }), {}, false],
    ["fan club at the level", access((a) => ((a.permissions.fanClub = true), (a.fanClubLevel = 5))), comment({ fanClubLevel: 5 }), {}, true],
    ["fan club below the level", access((a) => ((a.permissions.fanClub = true), (a.fanClubLevel = 5))), comment({ fanClubLevel: 4 }), {}, false],
    ["top viewer within the count", access((a) => ((a.permissions.topViewers = true), (a.topViewerCount = 2))), comment(), { activity: 2 }, true],
    ["top viewer outside the count", access((a) => ((a.permissions.topViewers = true), (a.topViewerCount = 2))), comment(), { activity: 3 }, false],
    ["no rank is never top", access((a) => (a.permissions.topLikers = true)), comment(), {}, false],
    [
      "a disabled special user, even with all users",
      access((a) => ((a.permissions.allUsers = true), a.specialUsers.push({ ...specialUser("Viewer"), enabled: false }))),
      comment({ username: "@viewer" }),
      {},
      false,
    ],
    ["an enabled special user with no group", access((a) => a.specialUsers.push(specialUser("viewer"))), comment(), {}, true],
  ])("%s", (_, rules, event, ranks, expected) => {
    expect(mayUseSpeech(event, rules, ranks)).toBe(expected);
  });

  it("all users turns the other groups off and any other group turns all users off", () => {
    const some = setSpeechPermission({ ...access().permissions, followers: true, moderators: true }, "allUsers", true);
    expect(Object.entries(some).filter(([, on]) => on)).toEqual([["allUsers", true]]);
    const back = setSpeechPermission(some, "superFans", true);
    expect(back.allUsers).toBe(false);
    expect(setSpeechPermission(back, "superFans", false)).toEqual({ ...back, superFans: false });
  });

  it("a comment type is chosen only when selected", () => {
    const types: CommentTypes = { all: true, period: false, slash: false };
    expect(setCommentType(types, "slash", true)).toEqual({ all: false, period: false, slash: true });
    expect(setCommentType(types, "slash", false)).toBe(types);
  });
});

function specialUser(username: string) {
  return { username, enabled: true, voiceURI: "af_sky", voiceStyle: "default", rate: 1.2, pitch: 1, volume: 0.5 };
}

describe("comment filter", () => {
  const spam = defaultTtsAccess().spam;
  const all: CommentTypes = { all: true, period: false, slash: false };
  const period: CommentTypes = { all: false, period: true, slash: false };
  it.each([
    ["period: a dot prefix is removed", ". hello", period, spam, "hello"],
    ["period: no prefix", "hello", period, spam, undefined],
    ["period: the other prefix", "/hello", period, spam, undefined],
    ["period: nothing after the prefix", ".  ", period, spam, undefined],
    ["all: the prefix stays", ".hello", all, spam, ".hello"],
    ["six letters in a row", "soooooo good", all, spam, undefined],
    ["four short words in a row", "lol lol lol lol", all, spam, undefined],
    ["three short words pass", "lol lol lol", all, spam, "lol lol lol"],
    ["letter spam off", "soooooo good", all, { ...spam, filterLetterSpam: false }, "soooooo good"],
    ["a mention", "hi @someone", all, spam, undefined],
    ["a bare @ is no mention", "me @ home", all, spam, "me @ home"],
    ["a blocked word", "you are mean", all, { ...spam, blockedWords: ["mean"] }, undefined],
    ["a blocked word that is allowed too", "you are mean", all, { ...spam, blockedWords: ["mean"], allowedWords: ["mean"] }, "you are mean"],
    ["profanity only as a whole word", "Scunthorpe shitake", all, spam, "Scunthorpe shitake"],
    ["a profane word", "oh SHIT", all, spam, undefined],
    ["profanity filter off", "oh shit", all, { ...spam, profanityFilter: false }, "oh shit"],
    ["longer than the limit by code points", ".😀😀😀", period, { ...spam, maxCommentLength: 3 }, undefined],
    ["at the limit", "😀😀😀", all, { ...spam, maxCommentLength: 3 }, "😀😀😀"],
    ["other alphabets blocked", "hi Привет", all, { ...spam, blockOtherAlphabets: true }, undefined],
    ["Cyrillic allowed for ru", "hi Привет 123!", all, { ...spam, blockOtherAlphabets: true, filterLanguage: "RU-ru" }, "hi Привет 123!"],
    ["Han and kana for ja", "こんにちは 日本", all, { ...spam, blockOtherAlphabets: true, filterLanguage: "ja" }, "こんにちは 日本"],
    ["symbols never count", "€ ✓ 😀", all, { ...spam, blockOtherAlphabets: true }, "€ ✓ 😀"],
  ])("%s", (_, text, types, settings, expected) => {
    expect(filterComment(text, types, settings)).toBe(expected);
  });
});

describe("template", () => {
  it.each([
    ["{nickname} says {content}", { nickname: "  Ёжик  " }, "hello", "Ezhik says hello"],
    ["{NICKNAME}: {content}", { nickname: "" , username: "dj_max-1" }, "yo", "dj max 1: yo"],
    ["{username} {name}", { username: "dj_max-1" }, "x", "dj underscore max dash 1 {name}"],
    ["{content}", {}, "{nickname} and {username}", "{nickname} and {username}"],
    ["{content}", { username: "" }, "", ""],
    ["{nickname} says {content}", { username: "" }, "hi", "Viewer says hi"],
  ])("%s", (template, fields, content, expected) => {
    expect(fillSpeechTemplate(template, comment(fields), content)).toBe(expected);
  });

  it("cuts the sentence to 500 characters", () => {
    expect(fillSpeechTemplate("{content}", comment(), "a".repeat(600))).toHaveLength(500);
  });
});

describe("spoken forms", () => {
  it.each([
    ["Привет", "Privet"],
    ["Ёж щи ЩИ", "Ezh shchi ShchI"],
    ["Αθήνα ς", "Athina s"],
    ["你好世界", "Comment in another language"],
    ["gg 🔥🔥 ❤️ 👍 👍🏽", "gg fire fire red heart thumbs up emoji"],
    ["Café — naïve", "Cafe — naive"],
    ["🦄 and 🇬🇧 and 1️⃣", "emoji and emoji and emoji"],
    ["   ", "Comment in another language"],
  ])("text %s", (text, expected) => {
    expect(spokenText(text)).toBe(expected);
  });

  it("emoji become words with blanks around them", () => {
    expect(emojiToWords("a😂b")).toBe("a face with tears of joy b");
    expect(emojiToWords("👨‍👩‍👧")).toBe(" emoji ");
  });

  it("cuts a spoken text to 1,000 characters", () => {
    expect(spokenText("ab ".repeat(600))).toHaveLength(1000);
  });

  it.each([
    ["dj_max-1", true, "dj underscore max dash 1"],
    ["dj_max-1", false, "dj max 1"],
    ["@o'neil.tv", true, "o'neil dot tv"],
    ["", false, "Viewer"],
    ["★彡", false, "Viewer"],
    ["Дмитрий", false, "Dmitrii"],
  ])("name %s (spelled %s)", (name, spelled, expected) => {
    expect(spokenName(name, spelled)).toBe(expected);
  });
});
