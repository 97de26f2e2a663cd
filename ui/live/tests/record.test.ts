// The record of one "live-event" payload: what is taken, cut, clamped or dropped.
import { describe, expect, it } from "vitest";
import { normaliseLiveEvent, readLiveStatus } from "../record";

const NOW = 1_700_000_000_123;
const base = { type: "gift", username: "viewer" };
const emoji = "😀"; // two UTF-16 code units

function field(extra: Record<string, unknown>) {
  return normaliseLiveEvent({ ...base, ...extra }, NOW);
}

describe("normalising a LIVE event", () => {
  it.each([
    ["not an object", "gift"],
    ["null", null],
    ["a list", [base]],
    ["an unknown type", { type: "tts", username: "a" }],
    ["a type in another case", { type: "Gift", username: "a" }],
    ["a user name that is not text", { type: "gift", username: 5 }],
    ["no user name", { type: "gift" }],
  ])("drops %s", (_, payload) => {
    expect(normaliseLiveEvent(payload, NOW)).toBeNull();
  });

  it("builds the host's gift with its numeric id replaced by the arrival time", () => {
    const payload = {
      avatarUrl: null, giftId: "5655", giftName: "Rose", id: 17, nickname: "", quantity: 3,
      test: false, timestamp: 1_700_000_000_000, type: "gift", username: "viewer", extra: "x",
    };
    expect(normaliseLiveEvent(payload, NOW)).toEqual({
      id: String(NOW), type: "gift", username: "viewer", nickname: "", timestamp: 1_700_000_000_000,
      test: false, giftId: "5655", giftName: "Rose", quantity: 3,
    });
  });

  it.each([
    ["a text id of 90 characters is cut to 80", { id: "i".repeat(90) }, "id", "i".repeat(80)],
    ["a test flag is never taken", { test: true }, "test", false],
    ["quantity 0 becomes 1", { quantity: 0 }, "quantity", 1],
    ["quantity 2.5 stays", { quantity: 2.5 }, "quantity", 2.5],
    ["quantity 5,000,000 becomes 1,000,000", { quantity: 5_000_000 }, "quantity", 1_000_000],
    ["quantity Infinity (JSON 1e400) is dropped", { quantity: Infinity }, "quantity", undefined],
    ["quantity as text is dropped", { quantity: "3" }, "quantity", undefined],
    ["totalLikes -1 is dropped", { totalLikes: -1 }, "totalLikes", undefined],
    ["totalLikes 2,000,000,000 becomes 1,000,000,000", { totalLikes: 2_000_000_000 }, "totalLikes", 1_000_000_000],
    ["totalLikes 1.5 is dropped", { totalLikes: 1.5 }, "totalLikes", undefined],
    ["totalLikes beyond a safe integer is dropped", { totalLikes: 2 ** 53 }, "totalLikes", undefined],
    ["fanClubLevel 0 is dropped", { fanClubLevel: 0 }, "fanClubLevel", undefined],
    ["fanClubLevel 51 is dropped", { fanClubLevel: 51 }, "fanClubLevel", undefined],
    ["fanClubLevel 50 stays", { fanClubLevel: 50 }, "fanClubLevel", 50],
    ["an ftp avatar is dropped", { avatarUrl: "ftp://x/a.png" }, "avatarUrl", undefined],
    ["an upper-case https avatar stays", { avatarUrl: "HTTPS://x/a.png" }, "avatarUrl", "HTTPS://x/a.png"],
    ["an empty avatar is dropped", { avatarUrl: "" }, "avatarUrl", undefined],
    ["a gift id with a letter is dropped", { giftId: "12a" }, "giftId", undefined],
    ["a numeric gift id is dropped", { giftId: 5655 }, "giftId", undefined],
    ["a gift id of 21 digits is dropped", { giftId: "1".repeat(21) }, "giftId", undefined],
    ["giftCoins 4,294,967,296 is dropped", { giftCoins: 4_294_967_296 }, "giftCoins", undefined],
    ["giftCoins as text is dropped", { giftCoins: "5" }, "giftCoins", undefined],
    ["a numeric nickname is dropped", { nickname: 7 }, "nickname", undefined],
    ["a numeric message is dropped", { message: 1 }, "message", undefined],
    ["isFollower as text is dropped", { isFollower: "true" }, "isFollower", undefined],
    ["a timestamp beyond the date range is the arrival time", { timestamp: 8.64e15 + 1 }, "timestamp", NOW],
    ["a timestamp as text is the arrival time", { timestamp: "1700000000000" }, "timestamp", NOW],
    ["a timestamp of Infinity is the arrival time", { timestamp: Infinity }, "timestamp", NOW],
    ["a comment of 600 characters is cut to 500", { message: "m".repeat(600) }, "message", "m".repeat(500)],
    ["a cut in an emoji drops its lone half", { message: "m".repeat(499) + emoji }, "message", "m".repeat(499)],
    ["a gift name of 81 characters is cut to 80", { giftName: "g".repeat(81) }, "giftName", "g".repeat(80)],
    ["a user name cut in an emoji drops its lone half", { username: "u".repeat(99) + emoji }, "username", "u".repeat(99)],
  ])("%s", (_, extra, key, expected) => {
    const record = field(extra)!;
    expect(record[key as keyof typeof record]).toEqual(expected);
    if (expected === undefined) expect(key in record).toBe(false); // absent, never undefined
  });

  it("cuts every text to its cap, four-byte and control characters kept whole", () => {
    const at = (n: number) => ("\u0001\t" + emoji).repeat(n).slice(0, n);
    const record = field({ id: at(82), username: at(102), nickname: at(102), message: at(502), giftName: at(82) })!;
    // Each cap falls between two pairs, so nothing but the surplus is lost.
    expect(record).toMatchObject({ id: at(80), username: at(100), nickname: at(100), message: at(500), giftName: at(80) });
  });
});

describe("reading a status", () => {
  it.each([
    ["a whole status", { state: "connected", username: "me", message: "Connected to TikTok LIVE", roomId: "7", viewerCount: 12 },
      { state: "connected", username: "me", message: "Connected to TikTok LIVE", roomId: "7", viewerCount: 12 }],
    ["mistyped fields take empty values", { state: "error", username: 1, message: null, roomId: 7, viewerCount: "3" },
      { state: "error", username: "", message: "", roomId: "", viewerCount: 0 }],
    ["an unknown state", { state: "open" }, null],
    ["no object", "connected", null],
  ])("%s", (_, payload, expected) => {
    expect(readLiveStatus(payload)).toEqual(expected);
  });
});
