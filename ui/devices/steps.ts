// The six device step kinds of actions: light, lightOff, homeAssistant, obsScene, obsText and
// obsMute. Each has its label, the fields of a new step, the rule a stored step must meet, its
// editor fields and its run. The actions engine runs a step with the profile noted when its run
// started and the run's placeholder filling; a rejected run fails the step.
import { html, nothing, type TemplateResult } from "lit-html";
import { cutText, isHexColour } from "../shell/text";
import { callService } from "./home-assistant";
import { entityDomain, isSupportedAction, servicesOf } from "./model";
import { obsClient, obsState } from "./obs-state";
import { homeAssistantEntities, kHomeAssistantUrlKey, profileKey, wledDevices } from "./settings";
import { kGroupPrefix, lightGroups, lightingTargets, runLightStep, targetsOf, type LightingTarget } from "./targets";

export interface DeviceStep {
  id: string;
  type: string;
  value: string;
  deviceId?: string;
  brightness?: number;
  effect?: string;
}

export interface StepRunContext {
  // The active profile when the run started.
  profileId: string;
  // The run's placeholder filling (record and trigger of the run).
  fillPlaceholders(template: string): string;
}

// An edit of the step in the editor's working copy: the editor stores it, marks the action
// unsaved and draws again.
export type StepEdit = (change: Partial<DeviceStep>) => void;

export interface DeviceStepKind {
  type: "light" | "lightOff" | "homeAssistant" | "obsScene" | "obsText" | "obsMute";
  label: string;
  // The value and other fields of a new step (the editor adds its id and type).
  newStep(): Omit<DeviceStep, "id" | "type">;
  // The kind's own rule for a stored step, beside the rules every step meets.
  isValid(step: Record<string, unknown>): boolean;
  fields(step: DeviceStep, edit: StepEdit): TemplateResult;
  run(step: DeviceStep, context: StepRunContext): Promise<void>;
}

export const kMaxStepValue = 500;

function selectValue(event: Event): string {
  return (event.target as HTMLSelectElement).value;
}

interface Choice {
  value: string;
  label: string;
}

function select(label: string, placeholder: string, choices: readonly Choice[], selected: string, change: (value: string) => void): TemplateResult {
  return html`<label class="field"
    ><span>${label}</span>
    <select aria-label=${label} @change=${(event: Event) => change(selectValue(event))}>
      <option value="" ?selected=${selected === ""}>${placeholder}</option>
      ${choices.map((choice) => html`<option value=${choice.value} ?selected=${choice.value === selected}>${choice.label}</option>`)}
    </select></label
  >`;
}

// The names OBS reported, and a stored name OBS has not reported (still the step's choice).
function obsChoices(names: readonly string[], stored: string, suffix = ""): Choice[] {
  const choices = names.map((name) => ({ value: name, label: name }));
  if (stored !== "" && !names.includes(stored)) choices.push({ value: stored, label: `${stored}${suffix}` });
  return choices;
}

function templateField(step: DeviceStep, edit: StepEdit): TemplateResult {
  return html`<textarea
    class="automation-step-text"
    aria-label="OBS text"
    maxlength=${kMaxStepValue}
    .value=${step.value}
    @input=${(event: Event) => edit({ value: cutText((event.target as HTMLTextAreaElement).value, kMaxStepValue) })}
  ></textarea>`;
}

// ---- Lights --------------------------------------------------------------------------------------

function targetLabel(target: LightingTarget): string {
  return target.group === "" ? target.name : `[${target.group}] ${target.name}`;
}

function lightChoices(targets: readonly LightingTarget[]): Choice[] {
  return [
    ...targets.map((target) => ({ value: target.id, label: targetLabel(target) })),
    ...lightGroups(targets).map((group) => ({ value: `${kGroupPrefix}${group}`, label: `${group} · light group` })),
  ];
}

// The effect names of the one target, or those every member of a group has.
export function sharedEffects(targets: readonly LightingTarget[]): string[] {
  const [first, ...others] = targets;
  if (!first) return [];
  return first.effects.map((effect) => effect.name).filter((name) => others.every((t) => t.effects.some((e) => e.name === name)));
}

function lightControls(step: DeviceStep, edit: StepEdit): TemplateResult {
  const targets = targetsOf(step.deviceId ?? "", lightingTargets());
  if (targets.length === 0) return html``;
  const effects = sharedEffects(targets);
  const brightness = step.brightness ?? 255;
  return html`${targets.every((t) => t.supportsColor)
      ? html`<label class="field"
          ><span>Color</span
          ><input type="color" aria-label="Light color" .value=${step.value} @input=${(event: Event) =>
            edit({ value: (event.target as HTMLInputElement).value.slice(0, kMaxStepValue) })}
        /></label>`
      : nothing}
    ${targets.every((t) => t.supportsBrightness)
      ? html`<label class="field"
          ><span>Brightness <output>${brightness}</output></span
          ><input type="range" min="1" max="255" aria-label="Brightness" .value=${String(brightness)} @change=${(event: Event) =>
            edit({ brightness: clampBrightness((event.target as HTMLInputElement).value) })}
        /></label>`
      : nothing}
    ${effects.length > 0
      ? select("Effect", "Use color only", effects.map((name) => ({ value: name, label: name })), step.effect ?? "", (name) =>
          edit({ effect: name === "" ? undefined : name }),
        )
      : nothing}`;
}

export function clampBrightness(text: string): number {
  const value = Number(text);
  return Number.isFinite(value) && text.trim() !== "" ? Math.min(255, Math.max(1, value)) : 1;
}

function firstDeviceId(): string {
  return wledDevices()[0]?.id ?? "";
}

function isText(value: unknown): value is string {
  return typeof value === "string";
}

const lightKind: DeviceStepKind = {
  type: "light",
  label: "Set light color",
  newStep: () => ({ value: "#16e7f0", deviceId: firstDeviceId(), brightness: 255 }),
  isValid: (step) =>
    isHexColour(step.value) &&
    isText(step.deviceId) &&
    (step.brightness === undefined || (typeof step.brightness === "number" && step.brightness >= 1 && step.brightness <= 255)) &&
    (step.effect === undefined || isText(step.effect)),
  fields: (step, edit) =>
    html`${select("Light", "Choose a WLED device…", lightChoices(lightingTargets()), step.deviceId ?? "", (deviceId) => edit({ deviceId }))}
    ${lightControls(step, edit)}`,
  run: (step, context) => runLightStep(step, true, context.profileId),
};

const lightOffKind: DeviceStepKind = {
  type: "lightOff",
  label: "Turn light off",
  newStep: () => ({ value: "", deviceId: firstDeviceId() }),
  isValid: (step) => isText(step.deviceId),
  fields: (step, edit) =>
    select("Light", "Choose a WLED device…", lightChoices(lightingTargets()), step.deviceId ?? "", (deviceId) => edit({ deviceId })),
  run: (step, context) => runLightStep(step, false, context.profileId),
};

// ---- Home Assistant ------------------------------------------------------------------------------

const kHaPrefix = "ha:";

function entityIdOf(deviceId: string | undefined): string {
  return deviceId?.startsWith(kHaPrefix) ? deviceId.slice(kHaPrefix.length) : "";
}

const homeAssistantKind: DeviceStepKind = {
  type: "homeAssistant",
  label: "Home Assistant action",
  newStep: () => {
    const entity = homeAssistantEntities()[0];
    return { value: entity ? (servicesOf(entity.entity_id)[0] ?? "") : "", deviceId: entity?.id ?? "" };
  },
  isValid: (step) =>
    isText(step.deviceId) &&
    step.deviceId.startsWith(kHaPrefix) &&
    isText(step.value) &&
    entityDomain(entityIdOf(step.deviceId)) !== null &&
    isSupportedAction(entityIdOf(step.deviceId), step.value),
  fields: (step, edit) => {
    const entities = homeAssistantEntities().map((entity) => ({
      value: entity.id,
      label: `${entity.group === "" ? "" : `[${entity.group}] `}${entity.name} · ${entity.entity_id}`,
    }));
    const services = servicesOf(entityIdOf(step.deviceId)).map((service) => ({ value: service, label: service.replaceAll("_", " ") }));
    return html`${select("Home Assistant device", "Choose a Home Assistant device…", entities, step.deviceId ?? "", (deviceId) =>
        edit({ deviceId, value: servicesOf(entityIdOf(deviceId))[0] ?? "" }),
      )}
      <label class="field"
        ><span>Action</span>
        <select aria-label="Action" @change=${(event: Event) => edit({ value: selectValue(event) })}>
          ${services.map((service) => html`<option value=${service.value} ?selected=${service.value === step.value}>${service.label}</option>`)}
        </select></label
      >`;
  },
  run: (step, context) =>
    callService(entityIdOf(step.deviceId), step.value, profileKey(kHomeAssistantUrlKey, context.profileId)),
};

// ---- OBS -----------------------------------------------------------------------------------------

async function obsRequest(requestType: string, requestData: Record<string, unknown>): Promise<void> {
  await obsClient().request(requestType, requestData);
}

const obsSceneKind: DeviceStepKind = {
  type: "obsScene",
  label: "Switch OBS scene",
  newStep: () => ({ value: obsState.scenes[0] ?? "" }),
  isValid: () => true,
  fields: (step, edit) =>
    select("OBS scene", "Choose an OBS scene…", obsChoices(obsState.scenes, step.value, " · reconnect OBS to refresh"), step.value, (value) =>
      edit({ value }),
    ),
  run: (step) => obsRequest("SetCurrentProgramScene", { sceneName: step.value }),
};

const obsTextKind: DeviceStepKind = {
  type: "obsText",
  label: "Set OBS text",
  newStep: () => ({ value: "Thanks {username}!", deviceId: obsState.textInputs[0] ?? "" }),
  isValid: (step) => isText(step.deviceId),
  fields: (step, edit) =>
    html`${select("OBS text source", "Choose an OBS text source…", obsChoices(obsState.textInputs, step.deviceId ?? ""), step.deviceId ?? "", (deviceId) =>
      edit({ deviceId }),
    )}
    ${templateField(step, edit)}`,
  run: (step, context) =>
    obsRequest("SetInputSettings", { inputName: step.deviceId ?? "", inputSettings: { text: context.fillPlaceholders(step.value) }, overlay: true }),
};

const obsMuteKind: DeviceStepKind = {
  type: "obsMute",
  label: "Mute OBS audio",
  newStep: () => ({ value: "true", deviceId: obsState.audioInputs[0]?.inputName ?? "" }),
  isValid: (step) => (step.value === "true" || step.value === "false") && isText(step.deviceId),
  fields: (step, edit) => {
    const inputs = obsChoices(
      obsState.audioInputs.map((input) => input.inputName),
      step.deviceId ?? "",
    );
    return html`${select("OBS audio input", "Choose an OBS audio input…", inputs, step.deviceId ?? "", (deviceId) => edit({ deviceId }))}
      <label class="field"
        ><span>Audio</span>
        <select aria-label="Mute or unmute" @change=${(event: Event) => edit({ value: selectValue(event) })}>
          <option value="true" ?selected=${step.value === "true"}>Mute</option>
          <option value="false" ?selected=${step.value === "false"}>Unmute</option>
        </select></label
      >`;
  },
  run: (step) => obsRequest("SetInputMute", { inputName: step.deviceId ?? "", inputMuted: step.value === "true" }),
};

// In the order of the editor's add select.
export const kDeviceStepKinds: readonly DeviceStepKind[] = [lightKind, lightOffKind, homeAssistantKind, obsSceneKind, obsTextKind, obsMuteKind];

export function deviceStepKind(type: string): DeviceStepKind | undefined {
  return kDeviceStepKinds.find((kind) => kind.type === type);
}
