// Lighting targets: what light steps choose from (every WLED device, then every Home Assistant
// light), and the run of a light or lightOff step over one target or a whole group, in order.
import { setLight } from "./home-assistant";
import type { HomeAssistantEntity, WledDevice } from "./model";
import { homeAssistantEntities, kHomeAssistantUrlKey, profileKey, wledDevices } from "./settings";
import { kOffBody, setState, stepOnBody } from "./wled";

export interface LightingTarget {
  id: string;
  name: string;
  // Empty when the target is in no group.
  group: string;
  supportsColor: boolean;
  supportsBrightness: boolean;
  effects: { id: string | number; name: string }[];
}

export const kGroupPrefix = "group:";
export const kUnavailableText = "Lighting device or group is unavailable.";
export const kWledUnavailableText = "WLED device is unavailable.";

export function lightingTargets(
  devices: readonly WledDevice[] = wledDevices(),
  entities: readonly HomeAssistantEntity[] = homeAssistantEntities(),
): LightingTarget[] {
  const wled = devices.map((device) => ({
    id: device.id,
    name: device.name,
    group: device.group ?? "",
    supportsColor: true,
    supportsBrightness: true,
    effects: device.effects ?? [],
  }));
  const lights = entities
    .filter((entity) => entity.entity_id.startsWith("light."))
    .map((entity) => ({
      id: entity.id,
      name: entity.name,
      group: entity.group,
      supportsColor: entity.supportsColor,
      supportsBrightness: entity.supportsBrightness,
      effects: entity.effects.map((name) => ({ id: name, name })),
    }));
  return [...wled, ...lights];
}

// The group names of the targets, each once, in target order.
export function lightGroups(targets: readonly LightingTarget[]): string[] {
  return [...new Set(targets.map((target) => target.group).filter((group) => group !== ""))];
}

// The targets a step's `deviceId` names: one target, or every target of a group.
export function targetsOf(deviceId: string, targets: readonly LightingTarget[]): LightingTarget[] {
  if (deviceId.startsWith(kGroupPrefix)) {
    const group = deviceId.slice(kGroupPrefix.length);
    return group === "" ? [] : targets.filter((target) => target.group === group);
  }
  return targets.filter((target) => target.id === deviceId);
}

export interface LightStep {
  deviceId?: string;
  value?: string;
  brightness?: number;
  effect?: string;
}

// Sends the step to each target in turn; the first failure fails the step and the targets after
// it are not sent. `profileId` is the profile that started the run (its Home Assistant address).
export async function runLightStep(step: LightStep, on: boolean, profileId: string): Promise<void> {
  const targets = targetsOf(step.deviceId ?? "", lightingTargets());
  if (targets.length === 0) throw new Error(kUnavailableText);
  for (const target of targets) {
    const entity = homeAssistantEntities().find((candidate) => candidate.id === target.id);
    if (entity) {
      await setLight(entity.entity_id, entityChange(entity, step, on), profileKey(kHomeAssistantUrlKey, profileId));
      continue;
    }
    const device = wledDevices().find((candidate) => candidate.id === target.id);
    if (!device) throw new Error(kWledUnavailableText);
    await setState(device, on ? stepOnBody(device, step.value ?? "", step.brightness, step.effect) : kOffBody);
  }
}

function entityChange(entity: HomeAssistantEntity, step: LightStep, on: boolean) {
  if (!on) return { on };
  return {
    on,
    ...(entity.supportsColor && step.value !== undefined ? { color: step.value } : {}),
    ...(entity.supportsBrightness ? { brightness: step.brightness ?? 255 } : {}),
    ...(step.effect !== undefined && entity.effects.includes(step.effect) ? { effect: step.effect } : {}),
  };
}
