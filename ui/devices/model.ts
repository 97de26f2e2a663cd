// The lighting devices and the OBS connection settings of a profile: their records and the rules they
// are read by (Home Assistant's services come from the actions' table). Pure: no storage, no page.
import { isHexColour, parseWellFormedJson } from "../shell/text";
import { kHomeAssistantServices } from "../actions/home-assistant";
import { storedList } from "../settings/storage";

export interface LightPreset {
  id: string;
  name: string;
  color: string;
  brightness: number;
  on: boolean;
}

export interface WledEffect {
  id: number;
  name: string;
}

export interface WledDevice {
  id: string;
  name: string;
  url: string;
  color: string;
  brightness: number;
  on: boolean;
  presets: LightPreset[];
  effects?: WledEffect[];
  effect?: number;
  group?: string;
  hardwareName?: string;
  // The last check's result; never stored across loads ("Not checked").
  online?: boolean;
}

export interface HomeAssistantEntity {
  id: string;
  entity_id: string;
  name: string;
  group: string;
  supportsColor: boolean;
  supportsBrightness: boolean;
  effects: string[];
}

export interface ObsConnection {
  host: string;
  port: number;
}

export const kMaxWledDevices = 16;
export const kMaxPresets = 30;
export const kMaxEffects = 100;
export const kMaxEntities = 500;
// WLED devices and Home Assistant entities together, on the Lighting page.
export const kMaxLightingDevices = 16;
export const kDefaultObsConnection: Readonly<ObsConnection> = { host: "127.0.0.1", port: 4455 };

// "<domain>.<object id>" with a domain of the services table; the domain, else null.
export function entityDomain(entityId: string): string | null {
  const match = /^([a-z0-9_]+)\.[a-z0-9_]+$/.exec(entityId);
  const domain = match?.[1];
  return domain !== undefined && Object.hasOwn(kHomeAssistantServices, domain) ? domain : null;
}

export function servicesOf(entityId: string): readonly string[] {
  const domain = entityDomain(entityId);
  return domain === null ? [] : (kHomeAssistantServices[domain] ?? []);
}

export function isSupportedAction(entityId: string, service: string): boolean {
  return servicesOf(entityId).includes(service);
}

// ---- Readers -------------------------------------------------------------------------------------

type Fields = Record<string, unknown>;

function isRecord(value: unknown): value is Fields {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function isText(value: unknown, max = Infinity): value is string {
  return typeof value === "string" && value.length <= max;
}

function isNumberIn(value: unknown, min: number, max: number): value is number {
  return typeof value === "number" && Number.isFinite(value) && value >= min && value <= max;
}

function isIntegerIn(value: unknown, min: number, max: number): value is number {
  return Number.isInteger(value) && (value as number) >= min && (value as number) <= max;
}

function readPreset(value: unknown): LightPreset | null {
  if (!isRecord(value)) return null;
  const { id, name, color, brightness, on } = value;
  if (!isText(id) || !isText(name, 32) || !isHexColour(color) || !isNumberIn(brightness, 1, 255) || typeof on !== "boolean")
    return null;
  return { id, name, color, brightness, on };
}

function readEffect(value: unknown): WledEffect | null {
  if (!isRecord(value) || !isIntegerIn(value.id, 0, 255) || !isText(value.name, 80)) return null;
  return { id: value.id, name: value.name };
}

// Every item read by `read`, or null when one fails or there are more than `max`.
function allOf<T>(value: unknown, max: number, read: (item: unknown) => T | null): T[] | null {
  if (!Array.isArray(value) || value.length > max) return null;
  const items: T[] = [];
  for (const item of value) {
    const kept = read(item);
    if (kept === null) return null;
    items.push(kept);
  }
  return items;
}

// One stored device, or null when any field breaks its rule. `online` is never kept.
export function readWledDevice(value: unknown): WledDevice | null {
  if (!isRecord(value)) return null;
  const { id, name, url, color, brightness, on } = value;
  if (!isText(id) || !isText(name, 40) || !isText(url) || !isHexColour(color)) return null;
  if (!isNumberIn(brightness, 1, 255) || typeof on !== "boolean") return null;
  const presets = allOf(value.presets, kMaxPresets, readPreset);
  if (presets === null) return null;
  const device: WledDevice = { id, name, url, color, brightness, on, presets };
  if (value.effects !== undefined) {
    const effects = allOf(value.effects, kMaxEffects, readEffect);
    if (effects === null) return null;
    device.effects = effects;
  }
  const { effect, group, hardwareName } = value;
  if (effect !== undefined && !isIntegerIn(effect, 0, 255)) return null;
  if (group !== undefined && !isText(group, 40)) return null;
  if (hardwareName !== undefined && !isText(hardwareName)) return null;
  if (effect !== undefined) device.effect = effect;
  if (group !== undefined) device.group = group;
  if (hardwareName !== undefined) device.hardwareName = hardwareName;
  return device;
}

export function readWledDevices(text: string | null): WledDevice[] {
  const devices: WledDevice[] = [];
  for (const item of storedList(text)) {
    if (devices.length === kMaxWledDevices) break;
    const device = readWledDevice(item);
    if (device) devices.push(device);
  }
  return devices;
}

export function readEntity(value: unknown): HomeAssistantEntity | null {
  if (!isRecord(value)) return null;
  const { id, entity_id, name } = value;
  if (!isText(entity_id) || entityDomain(entity_id) === null || id !== `ha:${entity_id}` || !isText(name)) return null;
  const effects = Array.isArray(value.effects) ? value.effects.filter((e): e is string => isText(e, 80)).slice(0, kMaxEffects) : [];
  return {
    id: `ha:${entity_id}`,
    entity_id,
    name,
    group: typeof value.group === "string" ? value.group.slice(0, 40) : "",
    supportsColor: value.supportsColor === true,
    supportsBrightness: value.supportsBrightness === true,
    effects,
  };
}

export function readEntities(text: string | null): HomeAssistantEntity[] {
  const entities: HomeAssistantEntity[] = [];
  for (const item of storedList(text)) {
    if (entities.length === kMaxEntities) break;
    const entity = readEntity(item);
    if (entity) entities.push(entity);
  }
  return entities;
}

export function readObsConnection(text: string | null): ObsConnection {
  let value: unknown;
  try {
    value = text === null ? null : parseWellFormedJson(text);
  } catch {
    value = null;
  }
  const stored = isRecord(value) ? value : {};
  return {
    host: typeof stored.host === "string" ? stored.host : kDefaultObsConnection.host,
    port: isIntegerIn(stored.port, 1, 65535) ? stored.port : kDefaultObsConnection.port,
  };
}

// The device list as stored: `online` is a check result of this visit, not a setting.
export function storedDevices(devices: readonly WledDevice[]): string {
  return JSON.stringify(devices.map(({ online: _online, ...device }) => device));
}

// ---- Ids and colours -----------------------------------------------------------------------------

// Time in milliseconds, "-", and the base-36 digits of a random fraction.
export function newId(now = Date.now(), random = Math.random()): string {
  return `${now}-${random.toString(36).slice(2)}`;
}

export function rgbOf(color: string): [number, number, number] {
  return [1, 3, 5].map((at) => parseInt(color.slice(at, at + 2), 16)) as [number, number, number];
}

export function hexOf(channels: readonly number[]): string {
  return `#${channels.map((n) => Math.min(255, Math.max(0, Math.round(n))).toString(16).padStart(2, "0")).join("")}`;
}
