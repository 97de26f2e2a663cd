// Reducing a valid setting to the fields that travel. Every dropped field adds a warning naming
// where it was; settings without a list here travel whole.
import { kTravellingFields, type FileSettingKey } from "./format";
import { copyFreeKeyed, isRecord, own, type JsonRecord } from "./records";

type Warn = (text: string) => void;

// A new record with the kept fields of `record`, in their order. Only names of the kept list are
// assigned, and "__proto__" is never among them.
function keep(record: JsonRecord, kept: ReadonlySet<string>, context: string, warn: Warn): JsonRecord {
  const result: JsonRecord = {};
  for (const key of Object.keys(record)) {
    if (kept.has(key)) result[key] = record[key];
    else warn(`${context}: unsupported setting “${key}” will be ignored.`);
  }
  return result;
}

function keepEach(list: unknown, kept: ReadonlySet<string>, context: string, warn: Warn): unknown[] {
  return (list as JsonRecord[]).map((item) => keep(item, kept, context, warn));
}

// Replaces a nested free-keyed map by its copy without "__proto__".
function withFreeKeyed(record: JsonRecord, ...keys: string[]): JsonRecord {
  const copy = { ...record };
  for (const key of keys) {
    const value = own(copy, key);
    if (isRecord(value)) copy[key] = copyFreeKeyed(value);
  }
  return copy;
}

type Reducer = (value: unknown, context: { name: string; key: string }, warn: Warn) => unknown;

const wholeObject =
  (kept: ReadonlySet<string>): Reducer =>
  (value, { name, key }, warn) =>
    keep(value as JsonRecord, kept, `${name} (${key})`, warn);

function asSets<T extends Record<string, readonly string[]>>(lists: T): { [K in keyof T]: ReadonlySet<string> } {
  const sets = {} as { [K in keyof T]: ReadonlySet<string> };
  for (const name of Object.keys(lists) as (keyof T)[]) sets[name] = new Set(lists[name]);
  return sets;
}

const fields = asSets(kTravellingFields);

const kReducers: Partial<Record<FileSettingKey, Reducer>> = {
  "gantrove.preferences": wholeObject(fields.preferences),
  "gantrove.obs-connection": wholeObject(fields.obsConnection),
  "gantrove.tts-settings": wholeObject(fields.ttsSettings),
  "gantrove.tts-access": (value, context, warn) =>
    withFreeKeyed(wholeObject(fields.ttsAccess)(value, context, warn) as JsonRecord, "permissions", "commentTypes"),
  "gantrove.sound-assignments": (value) => copyFreeKeyed(value as JsonRecord),
  "gantrove.automation-cooldowns": (value) => copyFreeKeyed(value as JsonRecord),
  "gantrove.gift-catalog": (value, { name }, warn) => keepEach(value, fields.gift, `${name} gift`, warn),
  "gantrove.events": (value, { name }, warn) => keepEach(value, fields.event, `${name} event`, warn),
  "gantrove.automations": (value, { name }, warn) =>
    (value as JsonRecord[]).map((action) => {
      const kept = keep(action, fields.automation, `${name} automation`, warn);
      if (Array.isArray(kept.steps)) kept.steps = keepEach(kept.steps, fields.step, `${name} automation step`, warn);
      return kept;
    }),
  "gantrove.overlays": (value, { name }, warn) => keepEach(value, fields.overlay, `${name} overlay`, warn),
  "gantrove.lights": (value, { name }, warn) =>
    (value as JsonRecord[]).map((device) => {
      const kept = keep(device, fields.light, `${name} light`, warn);
      if (Array.isArray(kept.presets)) kept.presets = keepEach(kept.presets, fields.lightPreset, `${name} light preset`, warn);
      if (Array.isArray(kept.effects)) kept.effects = keepEach(kept.effects, fields.lightEffect, `${name} light effect`, warn);
      return kept;
    }),
};

// `value` has passed its rule; `name` is the profile's name as written in the file.
export function travellingValue(key: FileSettingKey, value: unknown, name: string, warn: Warn): unknown {
  const reduce = kReducers[key];
  return reduce ? reduce(value, { name, key }, warn) : value;
}
