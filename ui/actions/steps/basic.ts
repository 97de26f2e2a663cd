// The step kinds built with the engine: notification, delay, program and keystroke. Program paths
// and keystroke chords are used as typed: no viewer text ever reaches a path or a chord.
import { html, type TemplateResult } from "lit-html";
import { inHost, invoke } from "../../host/bridge";
import { showToast } from "../../shell/toast";
import "../commands";
import { kMaxStepValue, type ActionStep } from "../model";
import type { StepFieldContext, StepKind } from "./kinds";

export const kMaxDelaySeconds = 60;
export const kMaxChord = 64;
const kDesktopOnly = "This step needs the Gantrove desktop app.";

// The seconds a delay waits: the trimmed value as a number, 0 when it is none, at most 60.
export function delaySeconds(value: string): number {
  const seconds = Number(value.trim());
  return Number.isFinite(seconds) ? Math.min(kMaxDelaySeconds, Math.max(0, seconds)) : 0;
}

function inputValue(event: Event): string {
  return (event.target as HTMLInputElement | HTMLTextAreaElement).value;
}

function templateField(label: string, { step, update }: StepFieldContext): TemplateResult {
  return html`<textarea
    class="automation-step-text"
    aria-label=${label}
    maxlength=${kMaxStepValue}
    .value=${step.value}
    @input=${(event: Event) => update({ value: inputValue(event).slice(0, kMaxStepValue) })}
  ></textarea>`;
}

function lineField(
  label: string,
  max: number,
  placeholder: string,
  hint: string,
  { step, update }: StepFieldContext,
): TemplateResult {
  return html`<label class="automation-field">
    <span>${label}</span>
    <input
      type="text"
      maxlength=${max}
      placeholder=${placeholder}
      .value=${step.value}
      @input=${(event: Event) => update({ value: inputValue(event).slice(0, max) })}
    />
    <small>${hint}</small>
  </label>`;
}

// A host command for a trimmed value; nothing to do when it is empty, a failure outside the host.
async function hostStep(value: string, call: (trimmed: string) => Promise<unknown>): Promise<void> {
  const trimmed = value.trim();
  if (trimmed === "") return;
  if (!inHost()) throw new Error(kDesktopOnly);
  await call(trimmed);
}

export const notificationStep: StepKind = {
  type: "notification",
  label: "Show notification",
  create: () => ({ value: "{username} {event}." }),
  field: (context) => templateField("Notification message", context),
  placeholders: true,
  run: async (step, context) => showToast(context.fill(step.value)),
};

export const delayStep: StepKind = {
  type: "delay",
  label: "Wait",
  create: () => ({ value: "1" }),
  field: ({ step, update }) => html`<label class="automation-field">
    <span>Seconds</span>
    <input
      type="number"
      min="0"
      max=${kMaxDelaySeconds}
      step="0.5"
      .value=${step.value}
      @input=${(event: Event) => update({ value: inputValue(event).slice(0, kMaxStepValue) })}
    />
  </label>`,
  run: (step) => new Promise((resolve) => setTimeout(resolve, delaySeconds(step.value) * 1000)),
};

export const programStep: StepKind = {
  type: "program",
  label: "Open program or script",
  create: () => ({ value: "" }),
  field: (context) =>
    lineField(
      "Program or script path",
      kMaxStepValue,
      "C:\\Users\\you\\Documents\\AutoHotkey\\Drift.ahk",
      "Opens the selected file with its operating system handler. Choose a file you trust.",
      context,
    ),
  run: (step: Readonly<ActionStep>) => hostStep(step.value, (path) => invoke("plugin:opener|open_path", { path })),
};

export const keystrokeStep: StepKind = {
  type: "keystroke",
  label: "Send keystroke",
  create: () => ({ value: "" }),
  field: (context) =>
    lineField(
      "Key or combination",
      kMaxChord,
      "Ctrl+Shift+K",
      "One key plus optional Ctrl, Shift, Alt, or Meta modifiers.",
      context,
    ),
  run: (step: Readonly<ActionStep>) => hostStep(step.value, (chord) => invoke("simulate_keystroke", { chord })),
};

export const kBasicStepKinds: readonly StepKind[] = [notificationStep, delayStep, programStep, keystrokeStep];
