// The sound, image and stop steps of actions: label, the fields of a new step, the editor's fields
// and the run. The actions engine runs a step and goes on when `run` settles; these never fail,
// since the sound output reports its own problems.
import { html, nothing, type TemplateResult } from "lit-html";
import { showToast } from "../shell/toast";
import { saveActionImage } from "./images";
import { librarySound } from "./library";
import { openSoundDialog } from "./sound-dialog";
import { playSound, showImage, stopSounds } from "./sound-output";

export interface MediaStep {
  type: string;
  value: string;
  deviceId?: string;
  duration?: number;
  screen?: number;
}

export interface MediaStepKind {
  type: "sound" | "image" | "stop";
  label: string;
  // The fields a new step starts with, besides its id and type.
  newStep(): Omit<MediaStep, "type">;
  // The editor's fields; `edit` takes the changed fields (an unsaved edit).
  fields(step: MediaStep, edit: (change: Partial<MediaStep>) => void): TemplateResult;
  run(step: MediaStep): Promise<void>;
}

const kScreenChoices = Array.from({ length: 10 }, (_, i) => i + 1);

export function clampScreen(value: unknown): number {
  const screen = Number(value);
  return Number.isInteger(screen) && screen >= 1 && screen <= 10 ? screen : 1;
}

// Whole seconds from 1 to 60; empty or invalid: 5.
export function displaySeconds(value: unknown): number {
  if (typeof value === "string" && value.trim() === "") return 5;
  const seconds = Math.round(Number(value));
  return Number.isFinite(seconds) ? Math.min(60, Math.max(1, seconds)) : 5;
}

function screenSelect(label: string, step: MediaStep, edit: (change: Partial<MediaStep>) => void): TemplateResult {
  return html`<label>${label}<select @change=${(e: Event) => edit({ screen: clampScreen((e.target as HTMLSelectElement).value) })}>
    ${kScreenChoices.map((n) => html`<option value=${n} ?selected=${(step.screen ?? 1) === n}>Screen ${n}</option>`)}
  </select></label>`;
}

export const soundStep: MediaStepKind = {
  type: "sound",
  label: "Play sound",
  newStep: () => ({ value: "", screen: 1 }),
  fields(step, edit) {
    const name = step.value === "" ? "Choose a sound" : (librarySound(step.value)?.name ?? "Missing sound");
    return html`<button type="button" class="button secondary" @click=${() => openSoundDialog(step.value, (value) => edit({ value }))}>${name}</button>
      <small>Sounds from MyInstants</small>
      ${step.value ? html`<button type="button" class="button secondary" @click=${() => edit({ value: "" })}>Remove sound</button>` : nothing}
      ${screenSelect("Output screen", step, edit)}`;
  },
  async run(step) {
    if (step.value) await playSound(step.value, 1, undefined, false, step.screen ?? 1);
  },
};

async function chooseImage(file: File | undefined, edit: (change: Partial<MediaStep>) => void): Promise<void> {
  if (!file) return;
  try {
    const image = await saveActionImage(file);
    edit({ value: image.id, deviceId: image.name });
    showToast("Image saved on this device.");
  } catch (error) {
    showToast(error instanceof Error && error.message ? error.message : "Could not save the image on this device.");
  }
}

export const imageStep: MediaStepKind = {
  type: "image",
  label: "Show image",
  newStep: () => ({ value: "", deviceId: "", duration: 5, screen: 1 }),
  fields(step, edit) {
    return html`<label>Photo or image<input type="file" accept="image/png,image/jpeg,image/webp,image/gif"
        @change=${(e: Event) => void chooseImage((e.target as HTMLInputElement).files?.[0], edit)} /></label>
      <small>PNG, JPG, WebP or GIF · up to 25 MB</small>
      <span>${step.value && step.deviceId ? step.deviceId : "No image selected"}</span>
      ${step.value ? html`<button type="button" class="button secondary" @click=${() => edit({ value: "", deviceId: "" })}>Remove image</button>` : nothing}
      ${screenSelect("Show on", step, edit)}
      <label>Display seconds<input type="number" min="1" max="60" step="1" .value=${String(step.duration ?? 5)}
        @change=${(e: Event) => edit({ duration: displaySeconds((e.target as HTMLInputElement).value) })} /></label>`;
  },
  async run(step) {
    if (step.value) await showImage(step.value, step.screen ?? 1, step.duration ?? 5);
  },
};

export const stopStep: MediaStepKind = {
  type: "stop",
  label: "Stop sounds",
  newStep: () => ({ value: "" }),
  fields: () => html`<p>Stops all currently playing local sounds.</p>`,
  async run() {
    stopSounds();
  },
};

export const kMediaStepKinds: readonly MediaStepKind[] = [soundStep, imageStep, stopStep];
