// Objects read from a file carry keys chosen by whoever wrote it. They are only ever copied into
// new own properties (Object.fromEntries defines, it never assigns), so a "__proto__" key cannot
// reach a prototype; free-keyed maps leave that key out altogether, so it cannot come back as a
// prototype in code that later copies the map by assignment.

export type JsonRecord = Record<string, unknown>;

export function isRecord(value: unknown): value is JsonRecord {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export function hasOwn(record: JsonRecord, key: string): boolean {
  return Object.prototype.hasOwnProperty.call(record, key);
}

// An own property's value, never one inherited. An own "__proto__" key shadows the accessor, so
// reading it answers the key's value.
export function own(record: JsonRecord, key: string): unknown {
  return hasOwn(record, key) ? record[key] : undefined;
}

const kPrototypeKey = "__proto__";

// A copy of a free-keyed map (speech permissions, comment types, cooldowns) without "__proto__".
export function copyFreeKeyed(record: JsonRecord): JsonRecord {
  return Object.fromEntries(Object.entries(record).filter(([key]) => key !== kPrototypeKey));
}

// Entries of `current` with those of `incoming` over them: a replaced key keeps its place, a new
// one goes last; "__proto__" is left out.
export function shallowMerge(current: JsonRecord, incoming: JsonRecord): JsonRecord {
  const merged = new Map<string, unknown>();
  for (const [key, value] of [...Object.entries(current), ...Object.entries(incoming)])
    if (key !== kPrototypeKey) merged.set(key, value);
  return Object.fromEntries(merged);
}
