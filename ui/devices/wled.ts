// The WLED client: its JSON API through the host's HTTP plug-in (never the page's fetch), with a
// connect time-out and a deadline for the whole request, so a silent controller cannot hold an
// action for good.
import { hostFetch, jsonBody } from "../host/http";
import { cutText } from "../shell/text";
import { wledOrigin } from "./addresses";
import { kMaxEffects, rgbOf, type WledDevice, type WledEffect } from "./model";
import { withDeadline } from "./deadline";

export const kWledConnectMs = 4000;
export const kWledDeadlineMs = 10_000;
export const kWledDeadlineText = "WLED did not answer within 10 seconds.";
export const kNotWledText = "This device did not return WLED information.";
export const kWledRejectedText = "The WLED device rejected the change.";
// A /json reply with 100 effects and palettes is tens of kilobytes.
const kMaxReplyBytes = 1024 * 1024;

export interface WledState {
  on?: unknown;
  bri?: unknown;
  seg?: unknown;
  [key: string]: unknown;
}

export interface WledInfo {
  name: string;
  state: WledState;
  effects: WledEffect[];
}

export interface WledBody {
  on: boolean;
  bri?: number;
  seg?: { col: [number, number, number][]; fx?: number }[];
}

type Fields = Record<string, unknown>;

function isRecord(value: unknown): value is Fields {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

export async function wledRequest(address: string, path: string, body?: unknown): Promise<unknown> {
  const url = wledOrigin(address) + path;
  const response = await withDeadline(kWledDeadlineMs, kWledDeadlineText, (signal) =>
    hostFetch({
      url,
      method: body === undefined ? "GET" : "POST",
      headers: body === undefined ? [] : [["Content-Type", "application/json"]],
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
      connectTimeout: kWledConnectMs,
      signal,
      maxBodyBytes: kMaxReplyBytes,
    }),
  );
  if (!response.ok) throw new Error(`WLED returned HTTP ${response.status}.`);
  return jsonBody(response);
}

// The reply's effect names by index: usable names only ("RSVD" and "-" mark unused slots).
export function effectsOf(list: unknown): WledEffect[] {
  const effects: WledEffect[] = [];
  if (!Array.isArray(list)) return effects;
  for (let id = 0; id < list.length && effects.length < kMaxEffects; id++) {
    const name: unknown = list[id];
    if (typeof name !== "string") continue;
    const trimmed = name.trim();
    if (trimmed === "" || trimmed === "RSVD" || trimmed === "-") continue;
    effects.push({ id, name: cutText(name, 80) });
  }
  return effects;
}

export async function readDevice(device: Pick<WledDevice, "url">): Promise<WledInfo> {
  const reply = await wledRequest(device.url, "/json");
  if (!isRecord(reply) || !isRecord(reply.info) || !isRecord(reply.state)) throw new Error(kNotWledText);
  const name = typeof reply.info.name === "string" && reply.info.name.trim() !== "" ? reply.info.name.trim() : "WLED";
  return { name, state: reply.state, effects: effectsOf(reply.effects) };
}

export async function setState(device: Pick<WledDevice, "url">, body: WledBody): Promise<void> {
  const reply = await wledRequest(device.url, "/json/state", body);
  if (isRecord(reply) && reply.success === false) throw new Error(kWledRejectedText);
}

// ---- Bodies ----------------------------------------------------------------------------------------

export const kOffBody: Readonly<WledBody> = { on: false };

// The Lighting page's "on" body: `fx` only when the device has a chosen effect.
export function pageOnBody(device: Pick<WledDevice, "color" | "brightness" | "effect">): WledBody {
  const segment: { col: [number, number, number][]; fx?: number } = { col: [rgbOf(device.color)] };
  if (device.effect !== undefined) segment.fx = device.effect;
  return { on: true, bri: device.brightness, seg: [segment] };
}

// A light step's body: the device's effect of that name, else 0 (solid colour).
export function stepOnBody(device: Pick<WledDevice, "effects">, color: string, brightness: number | undefined, effect: string | undefined): WledBody {
  const fx = device.effects?.find((candidate) => candidate.name === effect)?.id ?? 0;
  return { on: true, bri: brightness ?? 255, seg: [{ col: [rgbOf(color)], fx }] };
}
