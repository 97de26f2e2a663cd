// What the Lighting page does, apart from drawing: the Home Assistant connection and its entities,
// adding, checking and changing WLED devices, presets. Each command reports with a toast and asks
// the page to draw again through `redraw`; none draws once the page is no longer shown.
import { errorMessage } from "../host/bridge";
import { confirmDialog, promptName } from "../shell/dialog";
import { cutText, isHexColour } from "../shell/text";
import { showToast } from "../shell/toast";
import { wledOrigin } from "./addresses";
import { callService, connect, disconnect, discoverEntities, testSavedConnection } from "./home-assistant";
import { hexOf, kMaxLightingDevices, kMaxPresets, newId, servicesOf, type HomeAssistantEntity, type WledDevice } from "./model";
import {
  homeAssistantEntities,
  kHomeAssistantLightsKey,
  kHomeAssistantUrlKey,
  kLightingSaveText,
  profileKey,
  replaceDevices,
  saveDevices,
  saveEntities,
  forgetEntities,
  wledDevices,
} from "./settings";
import { kOffBody, pageOnBody, readDevice, setState } from "./wled";

export const kLimitText = `Gantrove controls up to ${kMaxLightingDevices} lighting devices. Remove one to add another.`;

export interface PageHooks {
  // Whether the Lighting page is still the shown view.
  shown(): boolean;
  redraw(): void;
}

let hooks: PageHooks = { shown: () => false, redraw: () => {} };

export function setLightingHooks(next: PageHooks): void {
  hooks = next;
}

// Saves the device list; false (after the toast) when storage refused it and the old list stays.
function storeDevices(next: WledDevice[]): boolean {
  try {
    saveDevices(next);
    return true;
  } catch {
    showToast(kLightingSaveText);
    return false;
  }
}

function storeEntities(next: HomeAssistantEntity[]): boolean {
  try {
    saveEntities(next);
    return true;
  } catch {
    showToast(kLightingSaveText);
    return false;
  }
}

function withDevice(id: string, change: Partial<WledDevice>): WledDevice[] {
  return wledDevices().map((device) => (device.id === id ? { ...device, ...change } : device));
}

function failureText(error: unknown, fallback: string): string {
  return errorMessage(error) || fallback;
}

// ---- Home Assistant ------------------------------------------------------------------------------

// The discovered entities that were saved (their names and groups kept), then the new ones that
// fit beside the WLED devices; what does not fit is counted.
export function mergeDiscovered(
  discovered: readonly HomeAssistantEntity[],
  saved: readonly HomeAssistantEntity[],
  wledCount: number,
): { entities: HomeAssistantEntity[]; leftOut: number } {
  const known = new Map(saved.map((entity) => [entity.id, entity]));
  const kept = discovered.filter((entity) => known.has(entity.id)).map((entity) => {
    const old = known.get(entity.id)!;
    return { ...entity, name: old.name, group: old.group };
  });
  const fresh = discovered.filter((entity) => !known.has(entity.id));
  const room = Math.max(0, kMaxLightingDevices - wledCount - kept.length);
  return { entities: [...kept, ...fresh.slice(0, room)], leftOut: Math.max(0, fresh.length - room) };
}

export async function connectHomeAssistant(address: string, token: string): Promise<boolean> {
  const originKey = profileKey(kHomeAssistantUrlKey);
  try {
    await connect(address, token, originKey);
    const merged = mergeDiscovered(await discoverEntities(originKey), homeAssistantEntities(), wledDevices().length);
    const saved = storeEntities(merged.entities);
    hooks.redraw();
    if (saved && merged.leftOut === 0) showToast(`Connected to Home Assistant · ${merged.entities.length} devices loaded.`);
    else if (saved) showToast(`Connected to Home Assistant · ${merged.entities.length} devices loaded; ${merged.leftOut} more did not fit the ${kMaxLightingDevices}-device limit.`);
    return true;
  } catch (error) {
    showToast(failureText(error, "Could not connect to Home Assistant."));
    return false;
  }
}

export async function disconnectHomeAssistant(): Promise<void> {
  try {
    await disconnect(profileKey(kHomeAssistantUrlKey), profileKey(kHomeAssistantLightsKey));
  } catch {
    showToast("Could not remove the Home Assistant token from the operating system’s credential store.");
    return;
  }
  forgetEntities();
  hooks.redraw();
  showToast("Home Assistant disconnected.");
}

export async function testHomeAssistant(): Promise<void> {
  try {
    await testSavedConnection(profileKey(kHomeAssistantUrlKey));
    showToast("Home Assistant connection works.");
  } catch (error) {
    showToast(failureText(error, "Home Assistant connection test failed."));
  }
}

export function entityLabel(entity: HomeAssistantEntity): string {
  return `${entity.group === "" ? "" : `[${entity.group}] `}${entity.name}`;
}

export async function testEntity(entity: HomeAssistantEntity): Promise<void> {
  const service = servicesOf(entity.entity_id)[0] ?? "";
  try {
    await callService(entity.entity_id, service, profileKey(kHomeAssistantUrlKey));
    showToast(`${entityLabel(entity).split(" ")[0]}: ${service.replaceAll("_", " ")} sent.`);
  } catch (error) {
    showToast(failureText(error, "Home Assistant test failed."));
  }
}

function changeEntity(id: string, change: Partial<HomeAssistantEntity>): void {
  storeEntities(homeAssistantEntities().map((entity) => (entity.id === id ? { ...entity, ...change } : entity)));
  hooks.redraw();
}

export async function renameEntity(entity: HomeAssistantEntity): Promise<void> {
  const answer = (await promptName("Rename device", entity.name, "Device name"))?.trim();
  if (answer) changeEntity(entity.id, { name: cutText(answer, 80) });
}

export async function groupEntity(entity: HomeAssistantEntity): Promise<void> {
  const answer = await promptName("Organize device", "", "Room or group name");
  if (answer !== null) changeEntity(entity.id, { group: cutText(answer.trim(), 40) });
}

// ---- WLED ----------------------------------------------------------------------------------------

export async function addDevice(nameText: string, address: string): Promise<void> {
  if (wledDevices().length + homeAssistantEntities().length >= kMaxLightingDevices) return showToast(kLimitText);
  let url: string;
  try {
    url = wledOrigin(address);
  } catch (error) {
    return showToast(failureText(error, "Enter a valid local WLED address."));
  }
  if (wledDevices().some((device) => device.url === url)) return showToast("This WLED address is already added.");
  const name = cutText(nameText.trim() || `WLED ${wledDevices().length + 1}`, 40);
  const device: WledDevice = { id: newId(), name, url, color: "#16e7f0", brightness: 180, on: true, presets: [] };
  if (!storeDevices([...wledDevices(), device])) return;
  hooks.redraw();
  await checkDevice(device.id);
}

// What a device's /json state says of its power, effect, brightness and colour.
export function fromState(state: Record<string, unknown>): Partial<WledDevice> {
  const change: Partial<WledDevice> = {};
  if (typeof state.on === "boolean") change.on = state.on;
  const segment = Array.isArray(state.seg) ? (state.seg[0] as Record<string, unknown> | undefined) : undefined;
  if (Number.isInteger(segment?.fx)) change.effect = segment!.fx as number;
  if (typeof state.bri === "number" && Number.isFinite(state.bri)) change.brightness = Math.min(255, Math.max(1, state.bri));
  const colour = Array.isArray(segment?.col) ? (segment!.col[0] as unknown) : undefined;
  const channels = Array.isArray(colour) ? colour.slice(0, 3) : [];
  if (channels.length === 3 && channels.every((n) => typeof n === "number" && Number.isFinite(n))) change.color = hexOf(channels);
  return change;
}

export async function checkDevice(id: string): Promise<void> {
  const device = wledDevices().find((candidate) => candidate.id === id);
  if (!device) return;
  try {
    const info = await readDevice(device);
    if (!hooks.shown()) return;
    const change = { online: true, hardwareName: info.name, effects: info.effects, ...fromState(info.state) };
    if (!storeDevices(withDevice(id, change))) replaceDevices(withDevice(id, change));
    showToast(`${device.name} connected.`);
  } catch (error) {
    if (!hooks.shown()) return;
    if (!storeDevices(withDevice(id, { online: false }))) replaceDevices(withDevice(id, { online: false }));
    showToast(`Could not connect to ${device.name}: ${cutText(errorMessage(error), 180)}`);
  }
  hooks.redraw();
}

// Sends the new look of a device; on failure its previous look comes back.
export async function applyLook(id: string, look: Partial<Pick<WledDevice, "color" | "brightness" | "on" | "effect">>): Promise<void> {
  const before = wledDevices().find((candidate) => candidate.id === id);
  if (!before) return;
  const device = { ...before, ...look };
  replaceDevices(withDevice(id, look));
  try {
    await setState(device, device.on ? pageOnBody(device) : kOffBody);
    storeDevices(withDevice(id, { online: true }));
    showToast(`${device.name} updated.`);
  } catch (error) {
    const { color, brightness, on, effect, group } = before;
    const restored = withDevice(id, { color, brightness, on, effect, group, online: false });
    if (!storeDevices(restored)) replaceDevices(restored);
    showToast(`Could not update ${device.name}: ${cutText(errorMessage(error), 180)}`);
  }
  hooks.redraw();
}

export async function renameDevice(device: WledDevice): Promise<void> {
  const answer = (await promptName("Rename light", device.name, "Light name"))?.trim();
  if (!answer) return;
  storeDevices(withDevice(device.id, { name: cutText(answer, 40) }));
  hooks.redraw();
}

export async function groupDevice(device: WledDevice): Promise<void> {
  const answer = await promptName("Organize light", "", "Room or group name");
  if (answer === null) return;
  const group = cutText(answer.trim(), 40);
  const next = wledDevices().map((candidate) => {
    if (candidate.id !== device.id) return candidate;
    const { group: _old, ...rest } = candidate;
    return group === "" ? rest : { ...rest, group };
  });
  storeDevices(next);
  hooks.redraw();
}

export async function removeDevice(device: WledDevice): Promise<void> {
  if (!(await confirmDialog(`Remove “${device.name}” from Gantrove?`, "Remove device", "Remove light?"))) return;
  storeDevices(wledDevices().filter((candidate) => candidate.id !== device.id));
  hooks.redraw();
}

export async function savePreset(device: WledDevice, color: string, brightness: number): Promise<void> {
  if (device.presets.length >= kMaxPresets) return;
  const answer = (await promptName("Save light preset", "My light preset", "Preset name"))?.trim();
  if (!answer || !isHexColour(color)) return;
  const current = wledDevices().find((candidate) => candidate.id === device.id);
  if (!current || current.presets.length >= kMaxPresets) return;
  const preset = { id: newId(), name: cutText(answer, 32), color, brightness, on: current.on };
  storeDevices(withDevice(device.id, { presets: [...current.presets, preset] }));
  hooks.redraw();
}

export function deletePreset(device: WledDevice, presetId: string): void {
  storeDevices(withDevice(device.id, { presets: device.presets.filter((preset) => preset.id !== presetId) }));
  hooks.redraw();
}
