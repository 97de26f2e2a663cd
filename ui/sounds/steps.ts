// The sound, image and stop steps of actions, as kinds of the actions' step table: label, the
// fields of a new step, the editor's fields and the run. None of them fails a run: the sound
// output reports its own problems.
import { html, nothing, type TemplateResult } from "lit-html";
import { displaySeconds, screenNumber } from "../actions/page/state";
import type { StepFieldContext, StepKind } from "../actions/steps/kinds";
import { showToast } from "../shell/toast";
import { saveActionImage } from "./images";
import { ensureSoundLibrary, librarySound } from "./library";
import { openSoundDialog } from "./sound-dialog";
import { playSound, showImage, stopSounds } from "./sound-output";

type Update = StepFieldContext["update"];

const kScreenChoices = Array.from({ length: 10 }, (_, i) => i + 1);

function screenSelect(label: string, { step, update }: StepFieldContext): TemplateResult {
  return html`<label>${label}<select @change=${(e: Event) => update({ screen: screenNumber((e.target as HTMLSelectElement).value) })}>
    ${kScreenChoices.map((n) => html`<option value=${n} ?selected=${(step.screen ?? 1) === n}>Screen ${n}</option>`)}
  </select></label>`;
}

export const soundStep: StepKind = {
  type: "sound",
  label: "Play sound",
  create: () => ({ value: "", screen: 1 }),
  field(context) {
    const { step, update } = context;
    const name = step.value === "" ? "Choose a sound" : (librarySound(step.value)?.name ?? "Missing sound");
    return html`<button type="button" class="button secondary" @click=${() => openSoundDialog(step.value, (value) => update({ value }))}>${name}</button>
      <small>Sounds from MyInstants</small>
      ${step.value ? html`<button type="button" class="button secondary" @click=${() => update({ value: "" })}>Remove sound</button>` : nothing}
      ${screenSelect("Output screen", context)}`;
  },
  async run(step) {
    if (step.value) await playSound(step.value, 1, undefined, false, step.screen ?? 1);
  },
  // The picker shows the library sound's name.
  prepare: () => ensureSoundLibrary(),
};

async function chooseImage(file: File | undefined, update: Update): Promise<void> {
  if (!file) return;
  try {
    const image = await saveActionImage(file);
    update({ value: image.id, deviceId: image.name });
    showToast("Image saved on this device.");
  } catch (error) {
    showToast(error instanceof Error && error.message ? error.message : "Could not save the image on this device.");
  }
}

export const imageStep: StepKind = {
  type: "image",
  label: "Show image",
  create: () => ({ value: "", deviceId: "", duration: 5, screen: 1 }),
  field(context) {
    const { step, update } = context;
    return html`<label>Photo or image<input type="file" accept="image/png,image/jpeg,image/webp,image/gif"
        @change=${(e: Event) => void chooseImage((e.target as HTMLInputElement).files?.[0], update)} /></label>
      <small>PNG, JPG, WebP or GIF · up to 25 MB</small>
      <span>${step.value && step.deviceId ? step.deviceId : "No image selected"}</span>
      ${step.value ? html`<button type="button" class="button secondary" @click=${() => update({ value: "", deviceId: "" })}>Remove image</button>` : nothing}
      ${screenSelect("Show on", context)}
      <label>Display seconds<input type="number" min="1" max="60" step="1" .value=${String(step.duration ?? 5)}
        @change=${(e: Event) => update({ duration: displaySeconds((e.target as HTMLInputElement).value) })} /></label>`;
  },
  async run(step) {
    if (step.value) await showImage(step.value, step.screen ?? 1, step.duration ?? 5);
  },
};

export const stopStep: StepKind = {
  type: "stop",
  label: "Stop sounds",
  create: () => ({ value: "" }),
  field: () => html`<p>Stops all currently playing local sounds.</p>`,
  async run() {
    stopSounds();
  },
};

export const kMediaStepKinds: readonly StepKind[] = [soundStep, imageStep, stopStep];
