// The Home Assistant client: its REST API through the host's HTTP plug-in with the long-lived token
// from the credential store. The token is bound to the origin it was verified with: a request to
// any other origin fails before anything is sent, so a profile (or an imported profile file)
// naming another server never receives it.
import { inHost } from "../host/bridge";
import { hostFetch, jsonBody } from "../host/http";
import { deleteSecret, getSecret, isNotFound, setSecret } from "../host/keyring";
import { readKey, removeKey, storage } from "../settings/storage";
import { cutText } from "../shell/text";
import { homeAssistantOrigin } from "./addresses";
import { withDeadline } from "./deadline";
import { kHomeAssistantServices } from "../actions/home-assistant";
import { entityDomain, isSupportedAction, kMaxEffects, rgbOf, type HomeAssistantEntity } from "./model";
import { kTokenOriginKey } from "./settings";

export const kService = "app.gantrove.desktop";
export const kTokenUser = "home-assistant-token";
export const kHaConnectMs = 7000;
export const kHaDeadlineMs = 30_000;
export const kHaDeadlineText = "Home Assistant did not answer within 30 seconds.";
export const kOtherOriginText = "The saved Home Assistant token belongs to another address. Connect again to use this one.";
const kOutsideHostText = "Home Assistant connections are available in the desktop app.";
const kNoTokenText = "Enter a Home Assistant long-lived access token first.";
const kInvalidEntityText = "Invalid Home Assistant device entity.";
const kInvalidEffectText = "Invalid Home Assistant light effect.";
const kUnsupportedText = "This Home Assistant action is not supported for the selected device.";
// A large installation's /api/states runs to a few megabytes.
const kMaxReplyBytes = 32 * 1024 * 1024;

export interface LightChange {
  on: boolean;
  color?: string;
  brightness?: number;
  effect?: string;
}

interface Send {
  origin: string;
  token: string;
  path: string;
  body?: unknown;
}

// One request with a verified origin and token; the reply's status and JSON (null when empty).
async function send({ origin, token, path, body }: Send): Promise<{ status: number; ok: boolean; json: () => unknown }> {
  const headers: [string, string][] = [["Authorization", `Bearer ${token}`]];
  if (body !== undefined) headers.push(["Content-Type", "application/json"]);
  const response = await withDeadline(kHaDeadlineMs, kHaDeadlineText, (signal) =>
    hostFetch({
      url: origin + path,
      method: body === undefined ? "GET" : "POST",
      headers,
      ...(body === undefined ? {} : { body: JSON.stringify(body) }),
      connectTimeout: kHaConnectMs,
      signal,
      maxBodyBytes: kMaxReplyBytes,
    }),
  );
  return { status: response.status, ok: response.ok, json: () => jsonBody(response) };
}

async function readToken(): Promise<string> {
  if (!inHost()) throw new Error(kOutsideHostText);
  const bytes = await getSecret(kService, kTokenUser);
  if (bytes === null) throw new Error(kNoTokenText);
  return new TextDecoder().decode(bytes);
}

// The stored origin of `originKey` and the token, once the token is known to belong to it.
async function savedConnection(originKey: string): Promise<{ origin: string; token: string }> {
  const origin = homeAssistantOrigin(readKey(originKey) ?? "");
  const token = await readToken();
  if (readKey(kTokenOriginKey) !== origin) throw new Error(kOtherOriginText);
  return { origin, token };
}

// A request to the stored origin; its reply, read as JSON by the callers that use it.
async function request(originKey: string, path: string, body?: unknown): Promise<{ json: () => unknown }> {
  const reply = await send({ ...(await savedConnection(originKey)), path, body });
  if (!reply.ok) throw new Error(`Home Assistant returned HTTP ${reply.status}.`);
  return reply;
}

export async function connect(address: string, token: string, originKey: string): Promise<void> {
  const origin = homeAssistantOrigin(address);
  const trimmed = token.trim();
  if (trimmed === "") throw new Error("Enter a Home Assistant long-lived access token.");
  if (!inHost()) throw new Error("Connect Home Assistant from the installed desktop app.");
  const reply = await send({ origin, token: trimmed, path: "/api/" });
  if (reply.status === 401) throw new Error("Home Assistant rejected the token.");
  if (!reply.ok) throw new Error(`Home Assistant returned HTTP ${reply.status}.`);
  // The old binding goes first: a token stored without its binding is never sent anywhere.
  removeKey(kTokenOriginKey);
  await setSecret(kService, kTokenUser, new TextEncoder().encode(trimmed));
  storage().setItem(kTokenOriginKey, origin);
  storage().setItem(originKey, origin);
}

export async function testSavedConnection(originKey: string): Promise<void> {
  const reply = await send({ ...(await savedConnection(originKey)), path: "/api/" });
  if (reply.status === 401) throw new Error("Home Assistant rejected the saved token. Reconnect to update it.");
  if (!reply.ok) throw new Error(`Home Assistant returned HTTP ${reply.status}.`);
}

export async function disconnect(originKey: string, entityKey: string): Promise<void> {
  if (inHost()) {
    removeKey(kTokenOriginKey);
    try {
      await deleteSecret(kService, kTokenUser);
    } catch (error) {
      if (!isNotFound(error)) throw error;
    }
  }
  removeKey(originKey);
  removeKey(entityKey);
}

// ---- Discovery -------------------------------------------------------------------------------------

type Fields = Record<string, unknown>;

function isRecord(value: unknown): value is Fields {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

const kColorModes = ["hs", "xy", "rgb", "rgbw", "rgbww"];

// One entity from a state of /api/states, or null when its domain is not one Gantrove drives.
export function entityFromState(state: unknown): HomeAssistantEntity | null {
  if (!isRecord(state) || typeof state.entity_id !== "string") return null;
  const entityId = state.entity_id;
  const domain = Object.keys(kHomeAssistantServices).find((d) => entityId.startsWith(`${d}.`));
  if (domain === undefined) return null;
  const attributes = isRecord(state.attributes) ? state.attributes : {};
  const friendly = attributes.friendly_name;
  const entity: HomeAssistantEntity = {
    id: `ha:${entityId}`,
    entity_id: entityId,
    name: cutText(typeof friendly === "string" ? friendly : entityId, 80),
    group: "",
    supportsColor: false,
    supportsBrightness: false,
    effects: [],
  };
  if (domain !== "light") return entity;
  const modes = Array.isArray(attributes.supported_color_modes)
    ? attributes.supported_color_modes.filter((mode): mode is string => typeof mode === "string")
    : [];
  entity.supportsColor = modes.some((mode) => kColorModes.includes(mode));
  entity.supportsBrightness = modes.some((mode) => mode !== "onoff");
  const list = Array.isArray(attributes.effect_list) ? attributes.effect_list : [];
  const texts = list.filter((e): e is string => typeof e === "string" && e.length >= 1 && e.length <= 80);
  entity.effects = [...new Set(texts)].slice(0, kMaxEffects);
  return entity;
}

export async function discoverEntities(originKey: string): Promise<HomeAssistantEntity[]> {
  const states = (await request(originKey, "/api/states")).json();
  if (!Array.isArray(states)) return [];
  return states.map(entityFromState).filter((entity): entity is HomeAssistantEntity => entity !== null);
}

// ---- Control ---------------------------------------------------------------------------------------

const kEffectPattern = /^[\p{L}\p{N} \-_().,+&']{1,80}$/u;

export async function setLight(entityId: string, change: LightChange, originKey: string): Promise<void> {
  const domain = entityDomain(entityId);
  if (domain === null) throw new Error(kInvalidEntityText);
  if (change.effect !== undefined && (change.effect.length > 80 || !kEffectPattern.test(change.effect))) throw new Error(kInvalidEffectText);
  const body: Record<string, unknown> = { entity_id: entityId };
  if (change.on && domain === "light") {
    if (change.color !== undefined && /^#[0-9a-fA-F]{6}$/.test(change.color)) body.rgb_color = rgbOf(change.color);
    if (change.brightness !== undefined) body.brightness = Math.min(255, Math.max(1, change.brightness));
    if (change.effect !== undefined) body.effect = change.effect;
  }
  await request(originKey, `/api/services/${domain}/${change.on ? "turn_on" : "turn_off"}`, body);
}

export async function callService(entityId: string, service: string, originKey: string): Promise<void> {
  if (!isSupportedAction(entityId, service)) throw new Error(kUnsupportedText);
  await request(originKey, `/api/services/${entityDomain(entityId)}/${service}`, { entity_id: entityId });
}
