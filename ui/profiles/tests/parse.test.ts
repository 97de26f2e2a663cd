import { describe, expect, it } from "vitest";
import { parseProfileFile, utf8Bytes } from "../parse";
import { entry, fileText } from "./fixtures";

const one = [entry("p1", {}, "Main")];
const parseError = (text: string) => {
  try {
    parseProfileFile(text);
  } catch (error) {
    return (error as Error).message;
  }
  return "parsed";
};

// Speech access as stored, with permissions {allUsers: true} and the given fan club fields.
function speechAccess(fanClub: Record<string, unknown>): Record<string, unknown> {
  return {
    permissions: { allUsers: true },
    commentTypes: { all: true },
    spam: {
      cooldownSeconds: 0, queueLength: 1, maxCommentLength: 1, filterLetterSpam: true, filterMentions: true,
      profanityFilter: true, blockOtherAlphabets: false, filterLanguage: "en", blockedWords: [], allowedWords: [],
    },
    ...fanClub,
    topViewerCount: 1,
    topLikerCount: 1,
    specialUsers: [],
    template: "",
  };
}

// A valid file padded with multi-byte text ("€" is three bytes, one code unit) to `bytes`.
function fileOfBytes(bytes: number): string {
  const empty = fileText(one, { pad: "" });
  const room = bytes - utf8Bytes(empty);
  const pad = "€".repeat(Math.floor(room / 3)) + "a".repeat(room % 3);
  return fileText(one, { pad });
}

describe("the file's outer checks", () => {
  it.each([
    ["exactly 2,000,000 bytes", fileOfBytes(2_000_000), "parsed"],
    ["one byte more, however few characters", fileOfBytes(2_000_001), "This profile file is too large (maximum 2 MB)."],
    ["not JSON", "{format:", "This file is not valid Gantrove profile JSON."],
    ["a list", "[]", "This is not a Gantrove .quibprofile file."],
    ["another format", JSON.stringify({ format: "other", configVersion: 1, profiles: one }), "This is not a Gantrove .quibprofile file."],
    ["version as text", fileText(one, { configVersion: "1" }), "This is not a Gantrove .quibprofile file."],
    ["version 2", fileText(one, { configVersion: 2 }), "Configuration version 2 is not supported by this version of Gantrove."],
    ["no profiles", fileText([]), "A profile file must contain between 1 and 20 profiles."],
    ["21 profiles", fileText(Array.from({ length: 21 }, (_, i) => entry(`p${i}`))), "A profile file must contain between 1 and 20 profiles."],
    ["a repeated id", fileText([entry("p1"), entry("p1")]), "Profile 2 has invalid profile details."],
    ["an 81-character id", fileText([entry("p1"), entry("x".repeat(81))]), "Profile 2 has invalid profile details."],
    ["a blank name", fileText([{ ...entry("p1"), name: "  " }]), "Profile 1 has invalid profile details."],
    ["a five-character icon", fileText([{ ...entry("p1"), icon: "ABCDE" }]), "Profile 1 has invalid profile details."],
  ])("%s", (_, text, expected) => {
    expect(parseError(text)).toBe(expected);
  });

  it("keeps 20 profiles with an 80-character id, trims names and cuts the texts it reads", () => {
    const profiles = Array.from({ length: 20 }, (_, i) => entry(i === 0 ? "x".repeat(80) : `p${i}`, {}, `P${i}`));
    profiles[1] = { ...profiles[1], name: "  Spaced  " };
    const { file } = parseProfileFile(fileText(profiles, { appVersion: `${"v".repeat(31)}😀`, exportedAt: "t".repeat(50) }));
    expect(file.profiles).toHaveLength(20);
    expect(file.profiles[1]!.name).toBe("Spaced");
    expect(file.appVersion).toBe("v".repeat(31)); // never half an emoji
    expect(file.exportedAt).toBe("t".repeat(40));
  });
});

describe("warnings", () => {
  it("names every part left behind, in the order met", () => {
    const text = fileText(
      [
        {
          ...entry("p1", {
            "gantrove.unknown": 1,
            "gantrove.preferences": { theme: "dark", fontSize: 12 },
            "gantrove.events": [{ id: "1", type: "like", username: "u", timestamp: 1, test: false, raw: {} }],
            "gantrove.automations": [
              { id: "a", name: "A", trigger: "manual", enabled: true, minGiftQuantity: 1, note: "x",
                steps: [{ id: "s", type: "stop", value: "", label: "y" }] },
            ],
            "gantrove.lights": [
              { id: "l", name: "L", url: "http://10.0.0.2", color: "#000000", brightness: 9, on: false, ip: "x",
                presets: [{ id: "p", name: "P", color: "#000000", brightness: 1, on: true, speed: 1 }],
                effects: [{ id: 1, name: "E", palette: 2 }] },
            ],
          }, "Main "),
          references: { sounds: "many", images: [], voice: { uri: "x" } },
          extra: true,
        },
        { ...entry("p2", {}, "Second"), references: [] },
      ],
      { comment: "hello", defaultProfileId: "missing" },
    );
    expect(parseProfileFile(text).warnings).toEqual([
      "Unsupported top-level setting “comment” will be ignored.",
      "Main : unsupported setting “gantrove.unknown” will be ignored.",
      "Main  (gantrove.preferences): unsupported setting “fontSize” will be ignored.",
      "Main  event: unsupported setting “raw” will be ignored.",
      "Main  automation: unsupported setting “note” will be ignored.",
      "Main  automation step: unsupported setting “label” will be ignored.",
      "Main  light: unsupported setting “ip” will be ignored.",
      "Main  light preset: unsupported setting “speed” will be ignored.",
      "Main  light effect: unsupported setting “palette” will be ignored.",
      "Main : invalid sound references will be ignored.",
      "Main : unsupported reference “images” will be ignored.",
      "Main : invalid voice reference will be ignored.",
      "Main : unsupported profile data “extra” will be ignored.",
      "Second: unsupported file references will be ignored.",
      "The file’s default profile is missing or unsupported.",
    ]);
  });

  it("keeps what travels and the references it can read", () => {
    const { file, warnings } = parseProfileFile(
      fileText(
        [{ ...entry("p1", { "gantrove.obs-connection": { host: "h", port: 4455, password: "secret" } }),
          references: { sounds: [{ id: "s", name: "Boom", size: 3 }], voice: { uri: `${"u".repeat(499)}😀`, name: "V", lang: "en-GB" } } }],
        { defaultProfileId: "p1" },
      ),
    );
    expect(file.defaultProfileId).toBe("p1");
    expect(file.profiles[0]!.settings).toEqual({ "gantrove.obs-connection": { host: "h", port: 4455 } });
    expect(file.profiles[0]!.references).toEqual({ sounds: [{ id: "s", name: "Boom" }], voice: { uri: "u".repeat(499), name: "V", lang: "en-GB" } });
    expect(warnings).toEqual(["File p1 (gantrove.obs-connection): unsupported setting “password” will be ignored."]);
  });
});

describe("setting rules", () => {
  const action = (steps: unknown[]) => [{ id: "a", name: "A", trigger: "manual", enabled: true, minGiftQuantity: 1, steps }];
  const gift = (id: string) => [{ id, name: "Rose", lastSeen: 1 }];
  const haStep = (deviceId: string, value: string) => action([{ id: "s", type: "homeAssistant", deviceId, value }]);
  // One boundary per family of rules: the last value that passes and the first that does not.
  it.each([
    ["text length, an emoji counting two", "gantrove.username", `${"a".repeat(22)}😀`, `${"a".repeat(23)}😀`],
    ["gift id digits", "gantrove.gift-catalog", gift("9".repeat(20)), gift("9".repeat(21))],
    ["integer against fraction", "gantrove.overlays", [{ id: "o", name: "O", message: "", events: [], target: 1 }], [{ id: "o", name: "O", message: "", events: [], target: 1.5 }]],
    ["number range", "gantrove.sound-volume", 1, 1.01],
    ["colour", "gantrove.preferences", { accent: "#abcdef" }, { accent: "#abcde" }],
    ["service of the light domain", "gantrove.automations", haStep("ha:light.desk", "turn_off"), haStep("ha:light.desk", "open_cover")],
    ["service of the cover domain", "gantrove.automations", haStep("ha:cover.door", "stop_cover"), haStep("ha:cover.door", "turn_on")],
    ["entity of an unknown domain", "gantrove.automations", haStep("ha:vacuum.bot", "return_to_base"), haStep("ha:sensor.t", "turn_on")],
    ["gift id only on a gift alert", "gantrove.sound-alerts",
      [{ id: "x", soundId: "s", trigger: "gift", enabled: true, giftId: "1" }], [{ id: "x", soundId: "s", trigger: "follow", enabled: true, giftId: "1" }]],
    ["address scheme", "gantrove.home-assistant.url", "HTTPS://ha.test", "ftp://ha.test"],
    ["list length", "gantrove.tts-messages", Array(20).fill("hi"), Array(21).fill("hi")],
    ["fan club level in its older form", "gantrove.tts-access", speechAccess({ fanClubLevels: [50] }), speechAccess({ fanClubLevel: 51 })],
  ])("%s", (_, key, valid, invalid) => {
    const parsed = (value: unknown) => parseError(fileText([entry("p1", { [key]: value }, "Main")]));
    expect(parsed(valid)).toBe("parsed");
    expect(parsed(invalid)).toBe(`Main: setting “${key}” has an invalid value.`);
  });
});

describe("keys named __proto__", () => {
  it("leave every prototype untouched", () => {
    const access = speechAccess({ fanClubLevel: 2 });
    // Written as text: an object literal's __proto__ would set its prototype instead of a key.
    const text = fileText([
      { ...entry("p1", { "gantrove.automation-cooldowns": { a: 1 }, "gantrove.tts-access": access, "gantrove.preferences": {} }, "Main") },
    ])
      .replace('"permissions":{"allUsers":true}', '"permissions":{"__proto__":true,"allUsers":true}')
      .replace('"gantrove.automation-cooldowns":{"a":1}', '"gantrove.automation-cooldowns":{"__proto__":5,"a":1}')
      .replace('"gantrove.preferences":{}', '"gantrove.preferences":{"__proto__":{"polluted":1}},"__proto__":{"polluted":2}')
      .replace('"profiles":[{', '"__proto__":{"polluted":3},"profiles":[{"__proto__":{"polluted":4},');
    expect(text.match(/__proto__/g)).toHaveLength(6);
    const { file, warnings } = parseProfileFile(text);
    const settings = file.profiles[0]!.settings;
    const permissions = (settings["gantrove.tts-access"] as { permissions: object }).permissions;
    const cooldowns = settings["gantrove.automation-cooldowns"] as object;
    for (const record of [file, file.profiles[0]!, settings, permissions, cooldowns, settings["gantrove.preferences"] as object])
      expect(Object.getPrototypeOf(record)).toBe(Object.prototype);
    expect(Object.keys(permissions)).toEqual(["allUsers"]);
    expect(Object.keys(cooldowns)).toEqual(["a"]);
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(warnings).toEqual([
      "Unsupported top-level setting “__proto__” will be ignored.",
      "Main (gantrove.preferences): unsupported setting “__proto__” will be ignored.",
      "Main: unsupported setting “__proto__” will be ignored.",
      "Main: unsupported profile data “__proto__” will be ignored.",
    ]);
  });
});
