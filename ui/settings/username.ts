// The active profile's TikTok user name, kept as plain text without "@".
import { readSetting, writeSetting } from "./store";

export const kUsernameKey = "gantrove.username";

let current = "";

export function username(): string {
  return current;
}

export function loadUsername(): void {
  current = readSetting(kUsernameKey) ?? "";
}

// The text as saved: trimmed, one leading "@" removed.
export function cleanUsername(text: string): string {
  const trimmed = text.trim();
  return trimmed.startsWith("@") ? trimmed.slice(1) : trimmed;
}

// Keeps the name in memory and stores it; throws when storage refuses the write.
export function saveUsername(text: string): string {
  current = cleanUsername(text);
  writeSetting(kUsernameKey, current);
  return current;
}
