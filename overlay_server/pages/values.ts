// Reading untrusted JSON values on the OBS pages. Events and configurations come from the
// application, but a page must draw something sensible from whatever reaches it.

export type Json = Record<string, unknown>;

export function isRecord(value: unknown): value is Json {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

// A fresh record without a prototype, so that no stored key can reach Object.prototype.
export function emptyRecord(): Json {
  return Object.create(null) as Json;
}

// Copies the fields of `source` into `target`. "__proto__" is skipped: JSON.parse makes it an
// ordinary key, but assigning it would replace the target's prototype.
export function mergeInto(target: Json, source: Json, keep: readonly string[] = []): Json {
  for (const [key, value] of Object.entries(source)) {
    if (key === "__proto__" || keep.includes(key)) continue;
    target[key] = value;
  }
  return target;
}

// The value as a number when it converts to a finite one (null and "" count as 0, as JavaScript
// converts them), else the fallback; then limited to [min, max].
export function clamp(value: unknown, fallback: number, min: number, max: number): number {
  const number = value === undefined ? Number.NaN : Number(value);
  const chosen = Number.isFinite(number) ? number : fallback;
  return Math.min(max, Math.max(min, chosen));
}

// A JSON number that is finite, else undefined.
export function finite(value: unknown): number | undefined {
  return typeof value === "number" && Number.isFinite(value) ? value : undefined;
}

// A non-empty text, else undefined.
export function text(value: unknown): string | undefined {
  return typeof value === "string" && value !== "" ? value : undefined;
}

export function isHexColour(value: unknown): value is string {
  return typeof value === "string" && /^#[0-9a-fA-F]{6}$/.test(value);
}

// The query of the page's own address.
export function pageQuery(): URLSearchParams {
  return new URLSearchParams(window.location.search);
}

// Opens the page's event stream and hands every message that parses to `show`; the browser's
// EventSource reconnects by itself when the stream drops. A message that does not parse, or a
// failure while drawing it, is dropped so that later events still draw.
export function openStream(path: string, show: (event: unknown) => void, opened?: () => void): EventSource {
  const source = new EventSource(path);
  source.addEventListener("message", (message: MessageEvent<string>) => {
    try {
      show(JSON.parse(message.data));
    } catch {
      // not JSON, or nothing drawable
    }
  });
  if (opened) source.addEventListener("open", () => opened());
  return source;
}
