// The OBS integration page: the connection form, and while connected the program scene, the shown
// scene's sources, text sources and audio inputs. It redraws only while it is the shown view. The
// password is read from its field when Connect is pressed and the field is emptied once the attempt
// has ended; it is never stored.
import { html, type TemplateResult } from "lit-html";
import { live } from "lit-html/directives/live.js";
import { errorMessage } from "../host/bridge";
import { pageFooter, pageHeading } from "../shell/heading";
import { currentView, drawIfCurrent } from "../shell/navigation";
import type { ViewContext } from "../shell/registry";
import { showToast } from "../shell/toast";
import { obsHost, obsPort } from "./addresses";
import {
  chooseScene,
  chooseTextInput,
  connectObs,
  disconnectObs,
  obsState,
  setItemVisible,
  setObsRedraw,
  toggleMute,
  updateText,
  type AudioInput,
  type SceneItem,
} from "./obs-state";
import { kObsSaveText, saveObsConnection, savedObsConnection } from "./settings";
import "./devices.css";

export const kObsView = "OBS integration";
const kMaxText = 500;

let generation = -1;

function redraw(): void {
  if (currentView() === kObsView) drawIfCurrent(generation, obsPage());
}

setObsRedraw(redraw);

export function renderObsPage({ generation: thisGeneration }: ViewContext): TemplateResult {
  generation = thisGeneration;
  return obsPage();
}

// Runs a page command; its failure becomes a toast.
function command(run: () => Promise<void>): void {
  run().catch((error: unknown) => showToast(errorMessage(error)));
}

async function submitConnect(form: HTMLFormElement): Promise<void> {
  const field = (name: string) => form.elements.namedItem(name) as HTMLInputElement;
  const password = field("obs-password");
  let host: string;
  let port: number;
  try {
    host = obsHost(field("obs-host").value);
    port = obsPort(field("obs-port").value.trim() === "" ? NaN : Number(field("obs-port").value));
  } catch (error) {
    obsState.status = errorMessage(error);
    return redraw();
  }
  try {
    saveObsConnection({ host, port });
  } catch {
    showToast(kObsSaveText);
  }
  const attempt = connectObs(host, port, password.value);
  password.value = "";
  await attempt;
}

function pill(): string {
  return obsState.connected ? "Connected" : obsState.connecting ? "Connecting" : "Disconnected";
}

function connectionPanel(): TemplateResult {
  const saved = savedObsConnection();
  const busy = obsState.connected || obsState.connecting;
  return html`<section class="panel" aria-label="Connection">
    <header class="panel__header">
      <h2>Connection</h2>
      <span class="badge" id="obs-state-pill">${pill()}</span>
    </header>
    <p id="obs-status">${obsState.status}</p>
    <form class="device-form" @submit=${(event: Event) => {
      event.preventDefault();
      if (obsState.connected) return disconnectObs();
      void submitConnect(event.target as HTMLFormElement);
    }}>
      <label class="field"><span>Local host</span><input name="obs-host" placeholder="127.0.0.1" .value=${saved.host} /></label>
      <label class="field"><span>Port</span><input name="obs-port" type="number" min="1" max="65535" .value=${String(saved.port)} /></label>
      <label class="field"><span>WebSocket password</span>
        <input name="obs-password" type="password" autocomplete="off" placeholder="Only if OBS requires one" ?disabled=${busy} /></label>
      <button type="submit" class="button primary" id="obs-connect" ?disabled=${obsState.connecting}>
        ${obsState.connected ? "Disconnect" : obsState.connecting ? "Connecting…" : "Connect"}
      </button>
    </form>
    <p class="field-help">
      In OBS, enable WebSocket Server under Tools → WebSocket Server Settings. Passwords are used for the connection only and
      aren’t saved. Keep OBS WebSocket on a trusted local network.
    </p>
  </section>`;
}

function scenesPanel(): TemplateResult {
  return html`<section class="panel" aria-label="Scenes">
    <h2>Scenes</h2>
    <p>Current program: <strong id="obs-current-scene">${obsState.currentScene || "None"}</strong></p>
    <label class="field"><span>Program scene</span>
      <select id="obs-scene" @change=${(event: Event) => command(() => chooseScene((event.target as HTMLSelectElement).value))}>
        ${obsState.scenes.map((scene) => html`<option value=${scene} ?selected=${scene === obsState.currentScene}>${scene}</option>`)}
      </select></label>
  </section>`;
}

function itemRow(item: SceneItem): TemplateResult {
  return html`<li class="device-row" data-item=${item.sourceName}>
    <span class="device-row__name">${item.sourceName}</span>
    <span class="muted">${item.sceneItemEnabled ? "Visible" : "Hidden"}</span>
    <input type="checkbox" role="switch" aria-label=${`Show ${item.sourceName}`} .checked=${live(item.sceneItemEnabled)}
      @change=${(event: Event) => command(() => setItemVisible(item, (event.target as HTMLInputElement).checked))} />
  </li>`;
}

function sourcesPanel(): TemplateResult {
  return html`<section class="panel" aria-label="Scene sources">
    <h2>Scene sources</h2>
    ${obsState.sceneItems.length === 0
      ? html`<p class="muted">This scene has no sources, or the source list is empty.</p>`
      : html`<ul class="device-list">${obsState.sceneItems.map(itemRow)}</ul>`}
  </section>`;
}

function textPanel(): TemplateResult {
  const none = obsState.textInputs.length === 0;
  return html`<section class="panel" aria-label="Text sources">
    <h2>Text sources</h2>
    <p class="muted">Change an existing OBS text input.</p>
    <label class="field"><span>Source</span>
      <select id="obs-text-source" ?disabled=${none}
        @change=${(event: Event) => command(() => chooseTextInput((event.target as HTMLSelectElement).value))}>
        ${obsState.textInputs.map((name) => html`<option value=${name} ?selected=${name === obsState.chosenText}>${name}</option>`)}
      </select></label>
    <label class="field"><span>Text</span>
      <textarea id="obs-text" maxlength=${kMaxText} ?disabled=${none} .value=${live(obsState.text)}
        @input=${(event: Event) => (obsState.text = (event.target as HTMLTextAreaElement).value)}></textarea></label>
    <button type="button" class="button primary" id="obs-update-text" ?disabled=${none} @click=${(event: Event) => {
      const field = (event.target as HTMLElement).closest("section")?.querySelector("textarea");
      command(async () => {
        await updateText((field?.value ?? "").slice(0, kMaxText));
        showToast("OBS text source updated.");
      });
    }}>Update text</button>
    <p class="field-help">
      ${none
        ? "No text input sources were detected."
        : "Templates supported in action steps: {username}, {event}, {message}, {gift}, {quantity}. Event wording uses forms like joined and commented."}
    </p>
  </section>`;
}

function audioRow(input: AudioInput): TemplateResult {
  return html`<li class="device-row" data-input=${input.inputName}>
    <span class="device-row__name">${input.inputName}</span>
    <span class="muted">${input.inputMuted ? "Muted" : "Unmuted"}</span>
    <button type="button" class="button secondary" @click=${() => command(() => toggleMute(input))}>${input.inputMuted ? "Unmute" : "Mute"}</button>
  </li>`;
}

function audioPanel(): TemplateResult {
  return html`<section class="panel" aria-label="Audio inputs">
    <h2>Audio inputs</h2>
    <p class="muted">Mute or unmute OBS inputs.</p>
    ${obsState.audioInputs.length === 0
      ? html`<p class="muted">No audio inputs were detected.</p>`
      : html`<ul class="device-list">${obsState.audioInputs.map(audioRow)}</ul>`}
  </section>`;
}

function obsPage(): TemplateResult {
  return html`${pageHeading({
      eyebrow: "OBS STUDIO",
      title: "OBS integration.",
      subhead: "Control a local OBS Studio session over its built-in WebSocket.",
      icon: "▧",
    })}
    ${connectionPanel()}
    ${obsState.connected
      ? html`${scenesPanel()} ${sourcesPanel()} ${textPanel()} ${audioPanel()}`
      : html`<section class="panel">
          <p>Connect to OBS to load scenes and sources.</p>
          <p class="muted">OBS Studio 28 or newer includes obs-websocket. Use the same PC address or a local-network host.</p>
        </section>`}
    ${pageFooter("Connection details save locally; the password stays in memory only.", "OBS WEBSOCKET")}`;
}
