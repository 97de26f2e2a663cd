// Text helpers every feature uses.

const kEscapes: Record<string, string> = {
  "&": "&amp;",
  "<": "&lt;",
  ">": "&gt;",
  '"': "&quot;",
  "'": "&#39;",
};

// For the rare markup built as text. Templates escape by construction and need no call.
export function escapeHtml(text: string): string {
  return text.replace(/[&<>"']/g, (c) => kEscapes[c] ?? c);
}

// The first `max` UTF-16 code units of `text`, one fewer when the cut would leave the first half
// of a surrogate pair at the end (a lone half is not valid text for the host or a file).
export function cutText(text: string, max: number): string {
  if (text.length <= max) return text;
  const code = text.charCodeAt(max - 1);
  const end = code >= 0xd800 && code <= 0xdbff ? max - 1 : max;
  return text.slice(0, Math.max(0, end));
}

// `text` with every lone surrogate (half of a pair, on its own) replaced by U+FFFD, as
// String.prototype.toWellFormed does. JSON that a file or storage holds can spell one as an escape
// ("\ud800"); such text is no Unicode, the host cannot read it and a file cannot hold it.
export function wellFormed(text: string): string {
  return text.replace(/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g, "\ufffd");
}

// JSON.parse for text from files and storage: every text in the value, keys included, is well formed.
export function parseWellFormedJson(text: string): unknown {
  return JSON.parse(text, (_key, value: unknown) => {
    if (typeof value === "string") return wellFormed(value);
    if (typeof value !== "object" || value === null || Array.isArray(value)) return value;
    const keys = Object.keys(value);
    if (keys.every((key) => wellFormed(key) === key)) return value;
    // Object.fromEntries defines its keys, so a "__proto__" key stays an ordinary one.
    return Object.fromEntries(Object.entries(value).map(([key, item]) => [wellFormed(key), item]));
  });
}

// "#" and six hexadecimal digits, either case.
export function isHexColour(value: unknown): value is string {
  return typeof value === "string" && /^#[0-9a-fA-F]{6}$/.test(value);
}
