// The steps of the selected action: rows with their kind's fields, move and remove buttons, the
// placeholder buttons of template fields, and the add select.
import { html, nothing, type TemplateResult } from "lit-html";
import { showToast } from "../../shell/toast";
import { kMaxStepValue, kStepLabels, type Action, type ActionStep, type StepType } from "../model";
import { kPlaceholders } from "../placeholders";
import { registeredStepKinds, stepKind } from "../steps/kinds";
import { addStep, markUnsaved, moveStep, removeStep } from "./state";

export const kNoRoomText = "Make room in the message before adding this placeholder.";

type Redraw = () => void;

// Inserts "{name}" at the template field's selection, keeping the focus there. The step takes the
// field's text as an unsaved edit without drawing the page again.
export function insertPlaceholder(row: Element, step: ActionStep, name: string, showUnsaved: () => void): void {
  const input = row.querySelector<HTMLTextAreaElement | HTMLInputElement>(".automation-step-text");
  if (!input) return;
  const token = `{${name}}`;
  const start = input.selectionStart ?? input.value.length;
  const end = input.selectionEnd ?? start;
  const max = input.maxLength > 0 ? input.maxLength : kMaxStepValue;
  const text = input.value.slice(0, start) + token + input.value.slice(end);
  input.focus();
  if (text.length > max) {
    showToast(kNoRoomText);
    return;
  }
  input.value = text;
  input.setSelectionRange(start + token.length, start + token.length);
  step.value = text.slice(0, kMaxStepValue);
  markUnsaved();
  showUnsaved();
}

function placeholderButtons(step: ActionStep, showUnsaved: () => void): TemplateResult {
  return html`<div class="automation-placeholders">
    <span>Insert:</span>
    ${kPlaceholders.map(
      (name) => html`<button
        type="button"
        class="automation-placeholder"
        @mousedown=${(e: Event) => e.preventDefault()}
        @click=${(e: Event) => {
          const row = (e.currentTarget as Element).closest(".automation-step");
          if (row) insertPlaceholder(row, step, name, showUnsaved);
        }}
      >
        {${name}}
      </button>`,
    )}
  </div>`;
}

function stepRow(action: Action, step: ActionStep, index: number, redraw: Redraw, showUnsaved: () => void): TemplateResult {
  const kind = stepKind(step.type);
  const change = (run: () => void) => {
    run();
    markUnsaved();
    redraw();
  };
  const last = index === action.steps.length - 1;
  return html`<li class="automation-step" data-step-id=${step.id}>
    <span class="automation-step__number">${String(index + 1).padStart(2, "0")}</span>
    <div class="automation-step__body">
      <strong>${kStepLabels[step.type] ?? step.type}</strong>
      ${kind?.field?.({ step, update: (fields) => change(() => Object.assign(step, fields)) }) ?? nothing}
      ${kind?.placeholders ? placeholderButtons(step, showUnsaved) : nothing}
    </div>
    <div class="automation-step__buttons">
      <button type="button" aria-label="Move step up" ?disabled=${index === 0} @click=${() => change(() => moveStep(action, index, -1))}>↑</button>
      <button type="button" aria-label="Move step down" ?disabled=${last} @click=${() => change(() => moveStep(action, index, 1))}>↓</button>
      <button type="button" aria-label="Remove step" @click=${() => change(() => removeStep(action, index))}>×</button>
    </div>
  </li>`;
}

export function stepsSection(action: Action, redraw: Redraw, showUnsaved: () => void): TemplateResult {
  const add = (event: Event) => {
    const select = (event.currentTarget as Element).parentElement?.querySelector<HTMLSelectElement>("#automation-step-type");
    if (select && addStep(action, select.value as StepType)) redraw();
  };
  return html`<section class="automation-steps">
    <header>
      <h3>Steps</h3>
      <p class="muted">
        Use {username}, {nickname}, {event}, {message}, {gift} or {quantity} in text. Event wording uses forms like joined and
        commented.
      </p>
      <p class="muted">
        Program and keyboard steps use this computer’s permissions. macOS may require Accessibility access; Linux support depends
        on its desktop session. ChromeOS Linux apps remain inside the Linux container.
      </p>
    </header>
    ${action.steps.length === 0
      ? html`<p class="automation-empty">Add a step to define what this action does.</p>`
      : html`<ol class="automation-step-list">
          ${action.steps.map((step, i) => stepRow(action, step, i, redraw, showUnsaved))}
        </ol>`}
    <div class="automation-add-step">
      <select id="automation-step-type" aria-label="Step type">
        ${registeredStepKinds().map((kind) => html`<option value=${kind.type}>${kind.label}</option>`)}
      </select>
      <button type="button" class="button secondary" @click=${add}>Add step</button>
    </div>
  </section>`;
}
