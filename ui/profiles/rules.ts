// The rule every setting's value must meet to travel in a profile file, written as data: small
// checks combined into one check per setting. A value that breaks its rule makes the whole file
// invalid. Lengths count UTF-16 code units, as the web platform counts them.
import { isHexColour } from "../shell/text";
import type { FileSettingKey } from "./format";
import { hasOwn, isRecord, own, type JsonRecord } from "./records";
import { kHomeAssistantServices } from "../actions/home-assistant";

export type Check = (value: unknown) => boolean;

const text =
  (max: number, min = 0): Check =>
  (v) =>
    typeof v === "string" && v.length >= min && v.length <= max;
const anyText: Check = (v) => typeof v === "string";
const nonBlank =
  (max: number): Check =>
  (v) =>
    typeof v === "string" && v.trim() !== "" && v.length <= max;
const matching =
  (pattern: RegExp): Check =>
  (v) =>
    typeof v === "string" && pattern.test(v);
// Id text: 0-9, a-z, A-Z and "-".
const idText = (min: number, max: number): Check => matching(new RegExp(`^[0-9a-zA-Z-]{${min},${max}}$`));
const giftId: Check = matching(/^[0-9]{1,20}$/);
const colour: Check = isHexColour;
const finite =
  (min = -Infinity, max = Infinity): Check =>
  (v) =>
    typeof v === "number" && Number.isFinite(v) && v >= min && v <= max;
const integer =
  (min: number, max: number): Check =>
  (v) =>
    Number.isInteger(v) && (v as number) >= min && (v as number) <= max;
const bool: Check = (v) => typeof v === "boolean";
const oneOf =
  (...values: readonly unknown[]): Check =>
  (v) =>
    values.includes(v);
const both =
  (...checks: Check[]): Check =>
  (v) =>
    checks.every((c) => c(v));
const either =
  (...checks: Check[]): Check =>
  (v) =>
    checks.some((c) => c(v));
const listOf =
  (max: number, item: Check): Check =>
  (v) =>
    Array.isArray(v) && v.length <= max && v.every(item);

// An object whose `required` fields are present and whose `optional` ones are absent or pass;
// other fields are not looked at here.
function fields(required: Record<string, Check>, optional: Record<string, Check> = {}): Check {
  const req = Object.entries(required);
  const opt = Object.entries(optional);
  // An own key shadows anything inherited, so v[key] after hasOwn reads the file's value.
  return (v) =>
    isRecord(v) &&
    req.every(([key, check]) => hasOwn(v, key) && check(v[key])) &&
    opt.every(([key, check]) => !hasOwn(v, key) || check(v[key]));
}

// A free-keyed object of at most `max` entries whose values all pass.
const mapOf =
  (max: number, value: Check, key: Check = anyText): Check =>
  (v) =>
    isRecord(v) && Object.keys(v).length <= max && Object.entries(v).every(([k, x]) => key(k) && value(x));

// ---- Shared vocabularies --------------------------------------------------------------------

const kEventTypes = ["join", "follow", "share", "like", "comment", "subscribe", "gift"] as const;
const kStepTypes = [
  "sound", "image", "stop", "speak", "notification", "delay", "program", "keystroke", "light", "lightOff",
  "homeAssistant", "obsScene", "obsText", "obsMute",
] as const;

// "<domain>.<object id>" with a domain of the services table.
function entityDomain(entityId: unknown): string | undefined {
  if (typeof entityId !== "string") return undefined;
  const match = /^([a-z0-9_]+)\.[a-z0-9_]+$/.exec(entityId);
  const domain = match?.[1];
  return domain !== undefined && hasOwn(kHomeAssistantServices, domain) ? domain : undefined;
}

const unitVolume = finite(0, 1);
const speechRate = finite(0.5, 2);
const tiktokHandle = (min: number) => matching(new RegExp(`^[A-Za-z0-9_.]{${min},24}$`));
const billion = 1_000_000_000;
const uint32 = integer(0, 4_294_967_295);

// ---- Records inside the settings --------------------------------------------------------------

const event = fields(
  {
    id: text(100),
    type: oneOf(...kEventTypes),
    username: text(1000),
    timestamp: finite(),
    test: bool,
  },
  {
    nickname: anyText,
    message: anyText,
    giftName: anyText,
    avatarUrl: anyText,
    giftId,
    giftCoins: uint32,
    quantity: finite(),
    isFollower: bool,
    isSuperFan: bool,
    isModerator: bool,
    fanClubLevel: integer(1, 50),
    totalLikes: integer(0, billion),
  },
);

const gift = fields(
  { id: giftId, name: nonBlank(120), lastSeen: finite() },
  {
    confirmedRemoved: bool,
    coins: uint32,
    icon: (v) => v === "" || (typeof v === "string" && v.startsWith("https://")),
  },
);

const soundAssignment = either(
  oneOf("", "follow", "share", "like", "comment", "subscribe", "gift"),
  fields({ event: oneOf("follow", "share", "subscribe", "gift") }, { enabled: bool, volume: unitVolume, giftId }),
);

const soundAlert = both(
  fields(
    { id: idText(1, 100), soundId: idText(1, 100), trigger: oneOf("follow", "share", "subscribe", "superFan", "gift"), enabled: bool },
    { volume: unitVolume },
  ),
  // A gift id only narrows a gift alert.
  (v) => !hasOwn(v as JsonRecord, "giftId") || (own(v as JsonRecord, "trigger") === "gift" && giftId(own(v as JsonRecord, "giftId"))),
);

const voiceFields = { voiceURI: text(500), voiceStyle: text(32), rate: speechRate, pitch: speechRate, volume: unitVolume };

const wordList = listOf(100, nonBlank(60));
const ttsAccess = both(
  fields({
    permissions: mapOf(Infinity, bool),
    commentTypes: mapOf(Infinity, bool),
    spam: fields({
      cooldownSeconds: finite(0, 3600),
      queueLength: finite(1, 100),
      maxCommentLength: finite(1, 500),
      filterLetterSpam: bool,
      filterMentions: bool,
      profanityFilter: bool,
      blockOtherAlphabets: bool,
      filterLanguage: matching(/^[A-Za-z]{2,3}(-[A-Za-z]{2})?$/),
      blockedWords: wordList,
      allowedWords: wordList,
    }),
    topViewerCount: integer(1, 3),
    topLikerCount: integer(1, 3),
    specialUsers: listOf(100, fields({ username: tiktokHandle(2), enabled: bool }, voiceFields)),
    template: text(300),
  }),
  either(fields({ fanClubLevel: integer(1, 50) }), fields({ fanClubLevels: listOf(50, integer(1, 50)) })),
);

// A step: the common fields, then what its type asks for.
const stepCommon = fields(
  { type: oneOf(...kStepTypes), value: text(500) },
  { effect: text(80), screen: integer(1, 10) },
);
const stepByType: Partial<Record<(typeof kStepTypes)[number], Check>> = {
  light: fields({ value: colour, deviceId: anyText, brightness: finite(1, 255) }),
  lightOff: fields({ deviceId: anyText }),
  homeAssistant: (v) => {
    const step = v as JsonRecord;
    const deviceId = own(step, "deviceId");
    if (typeof deviceId !== "string" || !deviceId.startsWith("ha:")) return false;
    const domain = entityDomain(deviceId.slice(3));
    return domain !== undefined && (kHomeAssistantServices[domain] ?? []).includes(own(step, "value") as string);
  },
  image: fields({ deviceId: text(120) }, { duration: integer(1, 60) }),
  obsText: fields({ deviceId: anyText }),
  obsMute: fields({ deviceId: anyText, value: oneOf("true", "false") }),
};
const step: Check = (v) => {
  if (!stepCommon(v)) return false;
  const byType = stepByType[own(v as JsonRecord, "type") as (typeof kStepTypes)[number]];
  return byType ? byType(v) : true;
};

const automation = fields(
  {
    id: anyText,
    name: text(40),
    trigger: oneOf("manual", ...kEventTypes, "likesGoalReached", "timerFinished"),
    enabled: bool,
    minGiftQuantity: finite(),
    steps: listOf(30, step),
  },
  {
    triggerMode: oneOf("all", "random"),
    hotkey: text(40),
    giftId: either(oneOf(""), giftId),
    giftMatchType: oneOf("exact_gift", "min_coins", "any_gift"),
    minGiftCoins: integer(1, billion),
    giftName: text(80),
    cooldownSeconds: finite(0, 3600),
  },
);

const brightness = finite(1, 255);
const light = fields(
  {
    id: anyText,
    name: text(40),
    url: text(500),
    color: colour,
    brightness,
    on: bool,
    presets: listOf(30, fields({ id: anyText, name: text(32), color: colour, brightness, on: bool })),
  },
  {
    effect: integer(0, 255),
    group: text(40),
    effects: listOf(100, fields({ id: integer(0, 255), name: text(80) })),
  },
);

const homeAssistantEntity = both(
  fields(
    { entity_id: (v) => entityDomain(v) !== undefined, id: anyText, name: text(80) },
    { group: text(40), supportsColor: bool, supportsBrightness: bool, effects: listOf(100, text(80)) },
  ),
  (v) => own(v as JsonRecord, "id") === `ha:${own(v as JsonRecord, "entity_id") as string}`,
);

const adjustment = integer(-86_400, 86_400);
const overlay = fields(
  {
    id: anyText,
    name: text(40),
    message: text(200),
    events: listOf(8, oneOf(...kEventTypes, "tts")),
  },
  {
    giftIds: listOf(500, giftId),
    kind: oneOf("events", "likes", "likesGoal", "sharesGoal", "followersGoal", "timer", "nowPlaying"),
    title: text(60),
    target: integer(1, billion),
    increaseBy: integer(1, billion),
    whenReached: oneOf("keep", "increase", "double", "hide"),
    actionId: text(80),
    timerActionId: text(80),
    timerCompletion: oneOf("action", "disappear", "sound", "glow", "flash"),
    timerSoundId: text(100),
    timerEffectSeconds: integer(1, 60),
    timerAdjustments: fields(
      {},
      { follow: adjustment, like: adjustment, share: adjustment, giftCoin: adjustment, gift: adjustment, superFan: adjustment, giftId },
    ),
    goalRoomId: text(120),
    goalLastLikes: integer(0, billion),
    goalHandledTarget: integer(0, billion),
    goalHidden: bool,
    durationSeconds: integer(1, 86_400),
    showFor: oneOf("everyone", "specificPerson"),
    specificUsername: tiktokHandle(0),
    color: colour,
    backgroundColor: colour,
    rainbowText: bool,
    bold: bool,
    italic: bool,
    aura: oneOf("none", "purple"),
    fontFamily: matching(/^[A-Za-z0-9_\s,'-]{1,60}$/),
  },
);

// ---- One rule per setting -------------------------------------------------------------------

export const kSettingRules: Readonly<Record<FileSettingKey, Check>> = {
  "gantrove.username": text(24),
  "gantrove.preferences": fields({}, { theme: oneOf("dark", "light"), accent: colour }),
  "gantrove.events": listOf(200, event),
  "gantrove.event-filter": oneOf("all", ...kEventTypes),
  "gantrove.gift-catalog": listOf(5000, gift),
  "gantrove.sound-volume": unitVolume,
  "gantrove.sound-assignments": mapOf(2000, soundAssignment, idText(1, 80)),
  "gantrove.sound-alerts": listOf(500, soundAlert),
  "gantrove.sound-effects-enabled": bool,
  "gantrove.obs-sound-link-enabled": bool,
  "gantrove.tts-settings": fields({}, voiceFields),
  "gantrove.tts-access": ttsAccess,
  "gantrove.tts-messages": listOf(20, nonBlank(500)),
  "gantrove.automations": listOf(50, automation),
  "gantrove.automation-cooldowns": mapOf(100, finite()),
  "gantrove.lights": listOf(16, light),
  "gantrove.home-assistant.url": (v) => typeof v === "string" && v.length <= 1000 && (v === "" || /^https?:\/\//i.test(v)),
  "gantrove.home-assistant.lights": listOf(500, homeAssistantEntity),
  "gantrove.obs-connection": fields({}, { host: text(255), port: integer(1, 65_535) }),
  "gantrove.overlays": listOf(10, overlay),
};
