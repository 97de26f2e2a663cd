import { describe, expect, it } from "vitest";
import {
  addSoundAlert,
  convertLegacy,
  readAlerts,
  readLegacyAssignments,
  soundAlertMatches,
  type SoundAlert,
} from "../alerts";
import type { LibrarySound } from "../library-types";
import { isMyInstantsPageUrl, isMyInstantsSoundUrl } from "../myinstants";

const kMp3 = "https://www.myinstants.com/media/sounds/bruh.mp3";
const kPage = "https://www.myinstants.com/en/instant/bruh-123/";
const base = { id: "a1", soundId: "s1", trigger: "follow", enabled: true };

function sound(id: string, event = ""): LibrarySound {
  return { id, name: id, size: 1, duration: 1, favorite: false, event };
}

describe("reading stored alerts", () => {
  const cases: [string, unknown, Partial<SoundAlert> | null][] = [
    ["a plain alert gets volume 1 and screen 1", base, { volume: 1, screen: 1 }],
    ["subscribe reads as superFan", { ...base, trigger: "subscribe" }, { trigger: "superFan" }],
    ["volume is clamped", { ...base, volume: 4 }, { volume: 1 }],
    ["a volume that is no number plays at 1", { ...base, volume: "0.2" }, { volume: 1 }],
    ["screen 11 reads as 1", { ...base, screen: 11 }, { screen: 1 }],
    ["screen 2.5 reads as 1", { ...base, screen: 2.5 }, { screen: 1 }],
    ["screen 10 is kept", { ...base, screen: 10 }, { screen: 10 }],
    ["a gift id on a share alert drops it", { ...base, trigger: "share", giftId: "5655" }, null],
    ["a gift id of letters drops it", { ...base, trigger: "gift", giftId: "rose" }, null],
    ["an id with a slash drops it", { ...base, id: "a/b" }, null],
    ["an unknown trigger drops it", { ...base, trigger: "like" }, null],
    ["enabled must be a boolean", { ...base, enabled: "yes" }, null],
    ["a catalogue sound on the host is kept", { ...base, catalogSound: { name: "Bruh", audioUrl: kMp3, pageUrl: kPage } }, { catalogSound: { name: "Bruh", audioUrl: kMp3, pageUrl: kPage } }],
    ["a catalogue sound over http drops it", { ...base, catalogSound: { name: "B", audioUrl: kMp3.replace("https", "http"), pageUrl: kPage } }, null],
    ["a look-alike host drops it", { ...base, catalogSound: { name: "B", audioUrl: "https://www.myinstants.com.evil.test/media/sounds/x.mp3", pageUrl: kPage } }, null],
    ["user info drops it", { ...base, catalogSound: { name: "B", audioUrl: "https://me@www.myinstants.com/media/sounds/x.mp3", pageUrl: kPage } }, null],
    ["a port drops it", { ...base, catalogSound: { name: "B", audioUrl: "https://www.myinstants.com:8443/media/sounds/x.mp3", pageUrl: kPage } }, null],
    ["dot segments out of the folder drop it", { ...base, catalogSound: { name: "B", audioUrl: "https://www.myinstants.com/media/sounds/../x", pageUrl: kPage } }, null],
    ["encoded dot segments drop it", { ...base, catalogSound: { name: "B", audioUrl: "https://www.myinstants.com/media/sounds/%2e%2e/x", pageUrl: kPage } }, null],
    ["the path's letter case counts", { ...base, catalogSound: { name: "B", audioUrl: "https://www.myinstants.com/Media/sounds/x.mp3", pageUrl: kPage } }, null],
    ["a page URL under the sound folder drops it", { ...base, catalogSound: { name: "B", audioUrl: kMp3, pageUrl: kMp3 } }, null],
  ];
  it.each(cases)("%s", (_name, stored, expected) => {
    const [alert] = readAlerts(JSON.stringify([stored]));
    if (expected === null) expect(alert).toBeUndefined();
    else expect(alert).toMatchObject(expected);
  });

  it("keeps the first 500 valid alerts and reads anything else as empty", () => {
    const many = Array.from({ length: 600 }, (_, i) => ({ ...base, id: `a${i}` }));
    const read = readAlerts(JSON.stringify([{ bad: 1 }, ...many]));
    expect(read).toHaveLength(500);
    expect(read[0]!.id).toBe("a0");
    expect(read[499]!.id).toBe("a499");
    expect(readAlerts("{not json")).toEqual([]);
    expect(readAlerts('{"a":1}')).toEqual([]);
    expect(readAlerts(null)).toEqual([]);
  });

  it("judges MyInstants links parsed, not by their text", () => {
    expect(isMyInstantsSoundUrl("https://www.myinstants.com/media/sounds/a/../b.mp3")).toBe(true);
    expect(isMyInstantsSoundUrl("https://www.myinstants.com/media/sounds%2f../x")).toBe(false);
    expect(isMyInstantsSoundUrl("https://WWW.MYINSTANTS.COM/media/sounds/x.mp3")).toBe(true);
    expect(isMyInstantsPageUrl("https://www.myinstants.com/en/instant/x/")).toBe(true);
    expect(isMyInstantsPageUrl("not a url")).toBe(false);
  });
});

describe("matching", () => {
  const alert = (fields: Partial<SoundAlert>): SoundAlert => ({ id: "a", soundId: "s", trigger: "follow", enabled: true, screen: 1, ...fields });
  const superFan = alert({ trigger: "superFan" });
  const anyGift = alert({ trigger: "gift" });
  const rose = alert({ trigger: "gift", giftId: "5655" });
  const cases: [string, SoundAlert, Parameters<typeof soundAlertMatches>[1], boolean, boolean][] = [
    ["follow plays for a follow", alert({}), "follow", true, true],
    ["follow not for a share", alert({}), "share", true, false],
    ["nothing while the master switch is off", alert({}), "follow", false, false],
    ["nothing while the alert is off", alert({ enabled: false }), "follow", true, false],
    ["super fan for a subscribe", superFan, { type: "subscribe" }, true, true],
    ["super fan for a super fan's comment", superFan, { type: "comment", isSuperFan: true }, true, true],
    ["super fan not for another comment", superFan, { type: "comment", isSuperFan: false }, true, false],
    ["any gift for every gift", anyGift, { type: "gift", giftId: "1" }, true, true],
    ["a gift id for that gift", rose, { type: "gift", giftId: "5655" }, true, true],
    ["a gift id not for another", rose, { type: "gift", giftId: "5656" }, true, false],
    ["a gift id not for a bare gift type", rose, "gift", true, false],
  ];
  it.each(cases)("%s", (_name, rule, event, master, expected) => {
    expect(soundAlertMatches(rule, event, master)).toBe(expected);
  });
});

describe("older assignments", () => {
  it("turns {abc: follow} with a library sound abc into one stored alert", () => {
    const map = readLegacyAssignments('{"abc":"follow"}');
    expect(convertLegacy(map, [sound("abc")])).toEqual([
      { id: "legacy-abc", soundId: "abc", trigger: "follow", enabled: true, volume: 1, screen: 1 },
    ]);
  });

  it("reads objects, maps subscribe and adds library sounds not assigned", () => {
    const map = readLegacyAssignments(
      JSON.stringify({
        a: "",
        b: { event: "subscribe", enabled: false, volume: 3 },
        c: { event: "gift", giftId: "77", volume: "x" },
        d: { event: "share", giftId: "77" },
        e: "like",
        f: 5,
      }),
    );
    const library = [sound("a", "share"), sound("b", "follow"), sound("g", "gift"), sound("h", "join")];
    expect(convertLegacy(map, library)).toEqual([
      { id: "legacy-b", soundId: "b", trigger: "superFan", enabled: false, volume: 1, screen: 1 },
      { id: "legacy-c", soundId: "c", trigger: "gift", enabled: true, volume: 1, screen: 1, giftId: "77" },
      { id: "legacy-d", soundId: "d", trigger: "share", enabled: true, volume: 1, screen: 1 },
      { id: "legacy-a", soundId: "a", trigger: "share", enabled: true, volume: 1, screen: 1 },
      { id: "legacy-g", soundId: "g", trigger: "gift", enabled: true, volume: 1, screen: 1 },
    ]);
    expect(readLegacyAssignments("[1]").size).toBe(0);
  });
});

describe("adding alerts", () => {
  let n = 0;
  const id = () => `id-${++n}`;
  it("keeps one alert per sound and trigger, one per gift for gift alerts", () => {
    let list = addSoundAlert([], "s", "follow", undefined, undefined, id);
    list = addSoundAlert(list, "s", "follow", undefined, undefined, id);
    expect(list).toHaveLength(1);
    expect(list[0]).toEqual({ id: "id-1", soundId: "s", trigger: "follow", enabled: true, screen: 1 });
    list = addSoundAlert(list, "s", "gift", "1", undefined, id);
    list = addSoundAlert(list, "s", "gift", "2", undefined, id);
    list = addSoundAlert(list, "s", "gift", "2", undefined, id);
    list = addSoundAlert(list, "s", "gift", undefined, undefined, id);
    list = addSoundAlert(list, "s", "gift", undefined, undefined, id);
    expect(list.map((a) => a.giftId)).toEqual([undefined, "1", "2", undefined]);
    expect(addSoundAlert([], "s", "share", "9", undefined, id)[0]).not.toHaveProperty("giftId");
  });

  it("cuts a catalogue name to 120 without splitting a surrogate pair", () => {
    const name = "a".repeat(119) + "😀";
    const [alert] = addSoundAlert([], "mi-x", "follow", undefined, { name, audioUrl: kMp3, pageUrl: kPage }, id);
    expect(alert!.catalogSound!.name).toBe("a".repeat(119));
  });
});
