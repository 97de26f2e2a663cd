// The page "Actions and automation": opening, the list, the editor panel and its commands. The
// page edits a working copy (state.ts) and draws again after every edit, only while it is still
// the page the navigation shows.
import { html, nothing, type TemplateResult } from "lit-html";
import { live } from "lit-html/directives/live.js";
import { inHost, invoke } from "../../host/bridge";
import { pageFooter, pageHeading } from "../../shell/heading";
import { confirmDialog } from "../../shell/dialog";
import { currentGeneration, drawIfCurrent, setLeaveGuard } from "../../shell/navigation";
import { registerView } from "../../shell/registry";
import { showToast } from "../../shell/toast";
import "../commands";
import { kMaxActions, kTriggers, triggerLabel, type Action, type Trigger } from "../model";
import { registeredStepKinds } from "../steps/kinds";
import { actionFields } from "./fields";
import { giftDialog, resetGiftDialog } from "./gift-dialog";
import { selectAction } from "./selection";
import { savedActions } from "../engine";
import {
  createAction,
  deleteAction,
  duplicateAction,
  hasUnsavedEdits,
  saveWorkingCopy,
  selectedAction,
  takeWorkingCopy,
  toggleAction,
  workingCopy,
} from "./state";
import { stepsSection } from "./steps";
import { runTest, testAvailability } from "./test-run";

export const kActionsView = "Actions and automation";
const kUnsavedTitle = "Unsaved action edits";
const kDiscardLabel = "Discard edits";

let generation = -1;
let activeScreens: number[] = [];

// Draws the page again (nothing once the navigation has moved on).
export function redraw(): void {
  drawIfCurrent(generation, page());
}

// Marks the panel as unsaved without drawing again (the placeholder buttons keep the caret). The
// status is drawn as a property, so this write leaves the template able to draw it again.
export function showUnsaved(): void {
  const status = document.getElementById("automation-status");
  if (status) status.textContent = "Unsaved edits";
  const save = document.getElementById("automation-save");
  if (save instanceof HTMLButtonElement) save.disabled = false;
}

function isOpen(forGeneration: number): boolean {
  return forGeneration === currentGeneration() && document.getElementById("crumb")?.textContent === "Actions";
}

async function readActiveScreens(): Promise<number[]> {
  if (!inHost()) return [];
  try {
    const screens = await invoke("active_screens");
    return Array.isArray(screens) ? screens : [];
  } catch {
    return [];
  }
}

async function open(forGeneration: number): Promise<void> {
  await Promise.all(registeredStepKinds().map((kind) => kind.prepare?.().catch(() => undefined)));
  const screens = await readActiveScreens();
  if (!isOpen(forGeneration)) return;
  generation = forGeneration;
  activeScreens = screens;
  takeWorkingCopy();
  resetGiftDialog();
  setLeaveGuard(() =>
    hasUnsavedEdits() ? confirmDialog("Leave this editor and discard unsaved action edits?", kDiscardLabel, kUnsavedTitle) : true,
  );
  redraw();
}

export function renderActionsPage({ generation: forGeneration }: { generation: number }): TemplateResult {
  void open(forGeneration);
  return html`${heading()}<p class="muted">Loading actions…</p>`;
}

export function registerActionsPage(): void {
  registerView(kActionsView, renderActionsPage);
}

export function selectFirstAction(): void {
  selectAction(savedActions()[0]?.id);
}

// ---- Commands ----------------------------------------------------------------------------------

// With unsaved edits, asks first; accepted, the copy is taken again. Answers whether to go on.
async function discardFirst(message: string): Promise<boolean> {
  if (!hasUnsavedEdits()) return true;
  if (!(await confirmDialog(message, kDiscardLabel, kUnsavedTitle))) return false;
  takeWorkingCopy();
  return true;
}

async function create(event: Event): Promise<void> {
  event.preventDefault();
  const form = event.currentTarget as HTMLFormElement;
  const name = form.querySelector<HTMLInputElement>("#automation-new-name")?.value ?? "";
  const trigger = (form.querySelector<HTMLSelectElement>("#automation-new-trigger")?.value ?? "manual") as Trigger;
  if (!(await discardFirst("Discard unsaved edits before creating and switching to another action?"))) return;
  if (name.trim() === "") return redraw();
  if (workingCopy().length >= kMaxActions) showToast(`An action list holds at most ${kMaxActions} actions.`);
  else if (createAction(name, trigger)) form.reset();
  redraw();
}

async function select(action: Action): Promise<void> {
  if (!(await discardFirst("Discard unsaved edits before switching actions?"))) return;
  selectAction(action.id);
  redraw();
}

async function remove(action: Action): Promise<void> {
  if (!(await confirmDialog(`Delete “${action.name}”?`, "Delete action", "Delete action?"))) return;
  deleteAction(action);
  redraw();
}

function duplicate(action: Action): void {
  if (!duplicateAction(action)) showToast(`An action list holds at most ${kMaxActions} actions.`);
  redraw();
}

function save(): void {
  saveWorkingCopy();
  redraw();
}

// ---- Layout ------------------------------------------------------------------------------------

function heading(): TemplateResult {
  return pageHeading({
    eyebrow: "STREAM ACTIONS",
    title: "Actions and automation.",
    subhead: "Build local actions for real LIVE events or test them from the event simulator.",
    icon: "⌘",
  });
}

function stepCount(n: number): string {
  return `${n} ${n === 1 ? "step" : "steps"}`;
}

function actionRow(action: Action, selected: Action | undefined): TemplateResult {
  const name = action.name || "Untitled action";
  return html`<li class="automation-row ${action === selected ? "is-selected" : ""}">
    <button type="button" class="automation-row__select" data-action-id=${action.id} @click=${() => void select(action)}>
      <strong>${name}</strong>
      <small>${triggerLabel(action.trigger)} · ${stepCount(action.steps.length)}</small>
    </button>
    <button
      type="button"
      class="automation-row__toggle"
      aria-label=${`${action.enabled ? "Disable" : "Enable"} ${name}`}
      @click=${() => {
        toggleAction(action);
        redraw();
      }}
    >
      ${action.enabled ? "●" : "○"}
    </button>
  </li>`;
}

function listPanel(selected: Action | undefined): TemplateResult {
  const actions = workingCopy();
  return html`<section class="panel automation-list">
    <header class="panel__header">
      <h2>Your actions</h2>
      <span class="muted">${actions.length} / ${kMaxActions} saved locally</span>
    </header>
    <form id="automation-create" @submit=${(e: Event) => void create(e)}>
      <input id="automation-new-name" maxlength="40" required placeholder="Name an action" aria-label="Action name" />
      <select id="automation-new-trigger" aria-label="Trigger">
        ${kTriggers.map((t) => html`<option value=${t}>${triggerLabel(t)}</option>`)}
      </select>
      <button type="submit" class="button primary">＋ Create</button>
    </form>
    ${actions.length === 0
      ? html`<div class="automation-empty">
          <strong>No actions yet</strong>
          <p class="muted">Name an action above, choose its trigger and add steps.</p>
        </div>`
      : html`<ul class="automation-rows">${actions.map((a) => actionRow(a, selected))}</ul>`}
  </section>`;
}

function screenWarnings(action: Action): TemplateResult[] {
  const screens = new Set<number>();
  for (const step of action.steps)
    if ((step.type === "sound" || step.type === "image") && typeof step.screen === "number") screens.add(step.screen);
  return [...screens]
    .filter((n) => !activeScreens.includes(n))
    .map((n) => html`<p class="automation-warning">Screen ${n} is not connected; “${action.name}” will not send output there.</p>`);
}

function editorHeader(action: Action): TemplateResult {
  const test = testAvailability(action);
  return html`<header class="panel__header">
      <div>
        <h2>Edit action</h2>
        <span id="automation-status" class="muted" .textContent=${live(hasUnsavedEdits() ? "Unsaved edits" : "Saved on this device")}></span>
      </div>
      <div class="automation-commands">
        <button type="button" id="automation-save" class="button primary" ?disabled=${!hasUnsavedEdits()} @click=${save}>
          Save action
        </button>
        <button
          type="button"
          id="automation-test"
          class="button secondary"
          ?disabled=${!test.enabled}
          title=${test.hint || nothing}
          @click=${() => void runTest(action).then(redraw)}
        >
          ▶ Run test
        </button>
      </div>
    </header>
    ${test.hint ? html`<p class="muted automation-test-hint">${test.hint}</p>` : nothing} ${screenWarnings(action)}`;
}

// Without a selected action: deleting the last one still leaves a list to store.
function emptyEditor(): TemplateResult {
  return html`<section class="panel automation-editor">
    <h2>Select an action to edit</h2>
    <p class="muted">Actions can launch trusted local programs, send keystrokes, control devices, play sounds, or update OBS.</p>
    ${hasUnsavedEdits()
      ? html`<div class="automation-commands">
          <span id="automation-status" class="muted">Unsaved edits</span>
          <button type="button" id="automation-save" class="button primary" @click=${save}>Save action</button>
        </div>`
      : nothing}
  </section>`;
}

function editorPanel(action: Action | undefined): TemplateResult {
  if (!action) return emptyEditor();
  return html`<section class="panel automation-editor">
    ${editorHeader(action)} ${actionFields(action, redraw)} ${stepsSection(action, redraw, showUnsaved)}
    <footer class="automation-editor__footer">
      <button type="button" class="button secondary" @click=${() => duplicate(action)}>Duplicate</button>
      <button type="button" class="button danger" @click=${() => void remove(action)}>Delete action</button>
    </footer>
    ${giftDialog(action, redraw)}
  </section>`;
}

function page(): TemplateResult {
  const selected = selectedAction();
  return html`${heading()}
    <div class="automation-layout">${listPanel(selected)} ${editorPanel(selected)}</div>
    ${pageFooter("Actions can run on LIVE or simulated events. Per-action cooldowns help limit repeats.", "LOCAL ACTIONS")}`;
}
