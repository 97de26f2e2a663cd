// Text placeholders of action steps: {username}, {nickname}, {event}, {message}, {gift} and
// {quantity}, in any letter case. Each occurrence is replaced once; a filled value is never
// scanned again, and other braces stay as they are.
import type { LiveEventRecord } from "../live/record";
import { isConnected, liveStatus } from "../live/status";
import { labelForEvent } from "../overlays/overlay-event";
import { username as savedHandle } from "../settings/username";

export const kPlaceholders = ["username", "nickname", "event", "message", "gift", "quantity"] as const;

// How speech reads the names ({username} as a handle, {nickname} plainly); set by the speech step.
export interface NameForms {
  username(name: string): string;
  nickname(name: string): string;
}

let nameForms: NameForms | undefined;

export function setSpeechNameForms(forms: NameForms): void {
  nameForms = forms;
}

// The status username while connected, else the saved handle (empty when neither).
export function fallbackName(): string {
  const status = liveStatus();
  return isConnected(status) && status.username !== "" ? status.username : savedHandle();
}

function values(record: LiveEventRecord | undefined, speech: boolean): Record<string, string> {
  const username = record?.username || fallbackName() || "Viewer";
  const nickname = record?.nickname?.trim() || username;
  return {
    username: speech && nameForms ? nameForms.username(username) : username,
    nickname: speech && nameForms ? nameForms.nickname(nickname) : nickname,
    event: record ? labelForEvent(record.type, record.giftName, record.quantity) : "manual run",
    message: record?.message ?? "",
    gift: record && typeof record.giftName === "string" ? record.giftName : "gift",
    quantity: record?.quantity !== undefined ? String(record.quantity) : "1",
  };
}

const kPattern = /\{(username|nickname|event|message|gift|quantity)\}/gi;

export function fillPlaceholders(template: string, record?: LiveEventRecord, speech = false): string {
  if (!template.includes("{")) return template;
  const filled = values(record, speech);
  return template.replace(kPattern, (_match, name: string) => filled[name.toLowerCase()] ?? "");
}
