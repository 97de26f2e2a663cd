// The Lighting page: the Home Assistant connection and its entities, adding WLED devices, and one
// card per device with its look, presets and commands. The lists are read afresh when the page
// opens, so every device reads "Not checked" until it is checked on this visit.
import { html, nothing, type TemplateResult } from "lit-html";
import { live } from "lit-html/directives/live.js";
import { pageFooter, pageHeading } from "../shell/heading";
import { currentView, drawIfCurrent } from "../shell/navigation";
import type { ViewContext } from "../shell/registry";
import {
  addDevice,
  applyLook,
  checkDevice,
  connectHomeAssistant,
  deletePreset,
  disconnectHomeAssistant,
  entityLabel,
  groupDevice,
  groupEntity,
  removeDevice,
  renameDevice,
  renameEntity,
  savePreset,
  setLightingHooks,
  testEntity,
  testHomeAssistant,
} from "./lighting-actions";
import { entityDomain, kMaxPresets, type HomeAssistantEntity, type WledDevice } from "./model";
import { homeAssistantEntities, loadLighting, storedHomeAssistantUrl, wledDevices } from "./settings";
import "./devices.css";

export const kLightingView = "Lighting";
export const kHomeAssistantFormId = "lighting-home-assistant";
export const kWledFormId = "lighting-wled-add";

// The card's look before "Apply color" sends it.
interface Draft {
  color: string;
  brightness: number;
  effect: number;
}

let generation = -1;
let connecting = false;
let testing = false;
const drafts = new Map<string, Draft>();

function redraw(): void {
  if (currentView() === kLightingView) drawIfCurrent(generation, lightingPage());
}

setLightingHooks({ shown: () => currentView() === kLightingView, redraw });

export function renderLightingPage({ generation: thisGeneration }: ViewContext): TemplateResult {
  generation = thisGeneration;
  loadLighting();
  drafts.clear();
  return lightingPage();
}

function draftOf(device: WledDevice): Draft {
  return drafts.get(device.id) ?? { color: device.color, brightness: device.brightness, effect: device.effect ?? 0 };
}

function editDraft(device: WledDevice, change: Partial<Draft>): Draft {
  const draft = { ...draftOf(device), ...change };
  drafts.set(device.id, draft);
  return draft;
}

// ---- Home Assistant ------------------------------------------------------------------------------

function testLabel(entity: HomeAssistantEntity): string {
  const domain = entityDomain(entity.entity_id);
  return domain === "cover" ? "Open" : domain === "media_player" ? "Play" : "Test";
}

async function submitConnect(form: HTMLFormElement): Promise<void> {
  const field = (name: string) => form.elements.namedItem(name) as HTMLInputElement;
  const attempt = connectHomeAssistant(field("ha-url").value, field("ha-token").value);
  connecting = true;
  redraw();
  const connected = await attempt;
  connecting = false;
  if (connected) field("ha-token").value = "";
  redraw();
}

async function runTest(): Promise<void> {
  testing = true;
  redraw();
  await testHomeAssistant();
  testing = false;
  redraw();
}

function entityRow(entity: HomeAssistantEntity): TemplateResult {
  return html`<li class="device-row">
    <span class="device-row__name">${entity.group === "" ? nothing : html`<span class="muted">[${entity.group}] </span>`}${entity.name}</span>
    <code class="device-row__id">${entity.entity_id}</code>
    <span class="device-row__buttons">
      <button type="button" class="button secondary" @click=${() => renameEntity(entity)}>Rename</button>
      <button type="button" class="button secondary" @click=${() => groupEntity(entity)}>Group</button>
      <button type="button" class="button secondary" aria-label=${`${testLabel(entity)} ${entityLabel(entity)}`}
        @click=${() => testEntity(entity)}>${testLabel(entity)}</button>
    </span>
  </li>`;
}

function homeAssistantPanel(): TemplateResult {
  const origin = storedHomeAssistantUrl();
  const entities = homeAssistantEntities();
  const emptyLine =
    origin !== null
      ? "Reconnect to load your Home Assistant devices."
      : "Connect Home Assistant to load supported Matter, Alexa, and other integration entities.";
  return html`<section class="panel" id=${kHomeAssistantFormId} aria-label="Home Assistant">
    <h2>Home Assistant</h2>
    <p class="muted">
      Import Matter devices paired in your Home Assistant app, plus supported lights and entities from its integrations. Alexa
      Devices and some manufacturer integrations use their own cloud services and account requirements.
    </p>
    <form class="device-form" @submit=${(event: Event) => {
      event.preventDefault();
      void submitConnect(event.target as HTMLFormElement);
    }}>
      <label class="field"><span>Home Assistant URL</span>
        <input name="ha-url" type="url" autocomplete="off" placeholder="http://homeassistant.local:8123" .value=${origin ?? ""} /></label>
      <label class="field"><span>Long-lived access token</span>
        <input name="ha-token" type="password" autocomplete="off" ?required=${origin === null}
          placeholder=${origin === null ? "Paste token" : "Paste token to reconnect"} /></label>
      <div class="panel__actions">
        <button type="submit" class="button primary" ?disabled=${connecting}>${connecting ? "Connecting…" : "Connect and load devices"}</button>
        ${origin === null
          ? nothing
          : html`<button type="button" class="button secondary" ?disabled=${testing} @click=${runTest}>
                ${testing ? "Testing…" : "Test saved connection"}
              </button>
              <button type="button" class="button secondary" @click=${disconnectHomeAssistant}>Disconnect</button>`}
      </div>
    </form>
    <p class="device-count">${entities.length} supported Home Assistant entities</p>
    ${entities.length === 0 ? html`<p class="muted">${emptyLine}</p>` : html`<ul class="device-list">${entities.map(entityRow)}</ul>`}
  </section>`;
}

// ---- WLED ----------------------------------------------------------------------------------------

function addPanel(): TemplateResult {
  return html`<section class="panel" id=${kWledFormId} aria-label="Add a WLED device">
    <h2>Add a WLED device</h2>
    <p class="muted">
      Enter its local IP address or .local name. Matter, Alexa, and additional brands connect through Home Assistant from the
      Connections section.
    </p>
    <form class="device-form" @submit=${(event: Event) => {
      event.preventDefault();
      const form = event.target as HTMLFormElement;
      const field = (name: string) => (form.elements.namedItem(name) as HTMLInputElement).value;
      void addDevice(field("wled-name"), field("wled-address"));
    }}>
      <label class="field"><span>Device name</span><input name="wled-name" maxlength="40" placeholder="Desk lights" /></label>
      <label class="field"><span>Local address</span><input name="wled-address" placeholder="192.168.1.50" /></label>
      <button type="submit" class="button primary">＋ Add device</button>
    </form>
    <p class="field-help">
      WLED’s standard local API has no authentication. Keep it on your trusted home network and don’t expose it to the internet.
    </p>
  </section>`;
}

function statusText(device: WledDevice): string {
  return device.online === undefined ? "Not checked" : device.online ? "Connected" : "Not connected";
}

function presetsBlock(device: WledDevice): TemplateResult {
  return html`<div class="device-presets">
    <h4>Presets</h4>
    <button type="button" class="button secondary" ?disabled=${device.presets.length >= kMaxPresets}
      @click=${() => savePreset(device, draftOf(device).color, draftOf(device).brightness)}>＋ Save current</button>
    ${device.presets.length === 0
      ? html`<p class="muted">No saved presets yet.</p>`
      : device.presets.map(
          (preset) => html`<span class="preset">
            <button type="button" class="preset__apply" @click=${() =>
              applyLook(device.id, { color: preset.color, brightness: preset.brightness, on: preset.on })}>
              <span class="swatch" style=${`background:${preset.color}`}></span>${preset.name}
            </button>
            <button type="button" class="preset__delete" aria-label=${`Delete ${preset.name}`} @click=${() => deletePreset(device, preset.id)}>×</button>
          </span>`,
        )}
  </div>`;
}

// The slider writes its percentage into the output as it moves, so the output is drawn as a
// property (a text part there would lose its markers to that write and break the next draw).
function deviceCard(device: WledDevice): TemplateResult {
  const draft = draftOf(device);
  const percent = Math.round((draft.brightness / 255) * 100);
  const effects = device.effects ?? [];
  return html`<article class="panel device-card" aria-label=${device.name}>
    <p class="device-card__status">${statusText(device)}</p>
    <h3>${device.name}${device.group ? ` · ${device.group}` : ""}</h3>
    <p class="muted">${device.hardwareName ? `${device.hardwareName} · ${device.url}` : device.url}</p>
    <label class="field"><span>Color</span>
      <input type="color" .value=${live(draft.color)} @input=${(event: Event) => editDraft(device, { color: (event.target as HTMLInputElement).value })} /></label>
    ${effects.length === 0
      ? nothing
      : html`<label class="field"><span>Effect</span>
          <select @change=${(event: Event) => editDraft(device, { effect: Number((event.target as HTMLSelectElement).value) })}>
            <option value="0" ?selected=${draft.effect === 0}>Solid / color only</option>
            ${effects.filter((effect) => effect.id !== 0).map(
              (effect) => html`<option value=${effect.id} ?selected=${effect.id === draft.effect}>${effect.name}</option>`,
            )}
          </select></label>`}
    <label class="field"><span>Brightness <output .textContent=${live(String(percent))}></output>%</span>
      <input type="range" min="1" max="255" .value=${live(String(draft.brightness))} @input=${(event: Event) => {
        const input = event.target as HTMLInputElement;
        const next = editDraft(device, { brightness: Number(input.value) });
        const output = input.closest("label")?.querySelector("output");
        if (output) output.textContent = String(Math.round((next.brightness / 255) * 100));
      }} /></label>
    <div class="panel__actions">
      <button type="button" class="button primary" @click=${() => {
        const { color, brightness, effect } = draftOf(device);
        drafts.delete(device.id);
        void applyLook(device.id, { color, brightness, on: true, effect });
      }}>Apply color</button>
      <button type="button" class="button secondary" @click=${() => applyLook(device.id, { on: !device.on })}>${device.on ? "Turn off" : "Turn on"}</button>
      <button type="button" class="button secondary" @click=${() => renameDevice(device)}>Rename</button>
      <button type="button" class="button secondary" @click=${() => groupDevice(device)}>Group</button>
      <button type="button" class="button secondary" @click=${() => {
        drafts.delete(device.id);
        void checkDevice(device.id);
      }}>Check connection</button>
      <button type="button" class="button secondary" @click=${() => removeDevice(device)}>Remove</button>
    </div>
    ${presetsBlock(device)}
  </article>`;
}

function lightingPage(): TemplateResult {
  const devices = wledDevices();
  return html`${pageHeading({
      eyebrow: "LOCAL LIGHTING",
      title: "Lighting.",
      subhead: "Connect WLED strips and controllers on your local network.",
      icon: "☼",
    })}
    ${homeAssistantPanel()} ${addPanel()}
    ${devices.length === 0
      ? html`<section class="panel device-empty"><h3>No lighting devices added</h3><p class="muted">Add a local WLED controller to get started.</p></section>`
      : html`<div class="device-cards">${devices.map(deviceCard)}</div>`}
    ${pageFooter("Devices and presets are saved locally on this device.", "WLED JSON API")}`;
}
