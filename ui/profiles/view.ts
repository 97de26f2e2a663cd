// The Settings page's "Profile files" row (export buttons, the file chooser and the import
// preview) and the Profiles page's export buttons. Every text from a file goes in as a template
// value, never as markup.
import { html, nothing, render, type TemplateResult } from "lit-html";
import { errorMessage } from "../host/bridge";
import { profileStore } from "../settings/store";
import type { ProfileSummary } from "../shell/registry";
import { exportProfiles } from "./export";
import { kGroups, type GroupName } from "./format";
import {
  applyImport,
  groupLabels,
  initialChoices,
  previewImport,
  type ImportChoices,
  type ImportMode,
  type ImportPreview,
} from "./import";

interface Shown {
  preview: ImportPreview;
  choices: ImportChoices;
}

// The parsed file lives from its choice until it is imported, the preview is closed, another file
// is chosen or the page is drawn again. `turn` makes the answer of an earlier choice harmless.
let shown: Shown | undefined;
let turn = 0;
let applying = false;

const previewElement = () => document.getElementById("import-preview");
const chooser = () => document.getElementById("import-config") as HTMLInputElement | null;

function forget(): void {
  shown = undefined;
  turn++;
  const element = previewElement();
  if (element) {
    render(nothing, element);
    element.hidden = true;
  }
}

function close(): void {
  forget();
  const input = chooser();
  if (input) input.value = "";
}

function draw(template: TemplateResult): void {
  const element = previewElement();
  if (!element) return;
  render(template, element);
  element.hidden = false;
}

async function onChosen(event: Event): Promise<void> {
  forget();
  const chosen = (event.target as HTMLInputElement).files?.[0];
  if (!chosen) return;
  const mine = turn;
  try {
    const preview = await previewImport(chosen);
    if (mine !== turn) return;
    shown = { preview, choices: initialChoices(preview.file) };
    redraw();
  } catch (error) {
    if (mine !== turn) return;
    draw(html`<p class="import-preview__title">Could not import this file</p>
      <p class="muted">${errorMessage(error) || "The file is invalid."}</p>`);
  }
}

async function onImport(): Promise<void> {
  if (!shown || applying) return;
  applying = true;
  try {
    if (await applyImport(shown.preview.file, shown.choices)) close();
  } finally {
    applying = false;
  }
}

function redraw(): void {
  if (shown) draw(previewTemplate(shown));
}

// A change handler that updates the choices; the preview is drawn again where the change shows.
function choose(update: (choices: ImportChoices, target: HTMLInputElement) => void) {
  return (event: Event) => {
    if (!shown) return;
    update(shown.choices, event.target as HTMLInputElement);
    redraw();
  };
}

function profileRow(preview: ImportPreview, choices: ImportChoices, index: number): TemplateResult {
  const entry = preview.file.profiles[index]!;
  const labels = groupLabels(entry);
  const isDefault = preview.file.defaultProfileId === entry.id;
  return html`<div class="import-profile">
    <label class="import-check">
      <input type="checkbox" data-import-profile=${index} .checked=${choices.selected[index] ?? false}
        @change=${choose((c, t) => (c.selected[index] = t.checked))} />
      <span>${entry.name}${isDefault ? " · default" : ""}</span>
    </label>
    <span class="muted">${labels.length ? labels.join(" · ") : "Profile details only"} · ${entry.references.sounds.length} sound references</span>
    <select aria-label=${`Destination of ${entry.name}`} data-import-destination=${index}
      @change=${choose((c, t) => (c.destinations[index] = t.value))}>
      <option value="" .selected=${choices.destinations[index] === ""}>Create as new profile</option>
      ${profileStore().profiles.map(
        (p) => html`<option value=${p.id} .selected=${choices.destinations[index] === p.id}>Update ${p.name}</option>`,
      )}
    </select>
  </div>`;
}

function groupBox(choices: ImportChoices, group: GroupName, label: string): TemplateResult {
  return html`<label class="import-check">
    <input type="checkbox" data-import-group=${group} .checked=${choices.groups.includes(group)}
      @change=${choose((c, t) => {
        c.groups = t.checked ? [...c.groups, group] : c.groups.filter((g) => g !== group);
      })} />
    <span>${label}</span>
  </label>`;
}

function modeChoice(choices: ImportChoices, mode: ImportMode, label: string): TemplateResult {
  return html`<label class="import-check">
    <input type="radio" name="import-mode" value=${mode} .checked=${choices.mode === mode}
      @change=${choose((c) => (c.mode = mode))} />
    <span>${label}</span>
  </label>`;
}

function previewTemplate({ preview, choices }: Shown): TemplateResult {
  const { file, fileName, warnings } = preview;
  const count = file.profiles.length;
  return html`<header class="import-preview__header">
      <div>
        <p class="import-preview__title">Import preview</p>
        <p class="muted">${fileName} · ${count} ${count === 1 ? "profile" : "profiles"} · configuration v${file.configVersion}</p>
      </div>
      <button type="button" class="button text" aria-label="Close import preview" data-import-close @click=${close}>×</button>
    </header>
    <section class="import-notes">
      <p class="import-preview__subtitle">Review these notes</p>
      ${warnings.length
        ? html`<ul>${warnings.map((line) => html`<li>${line}</li>`)}</ul>`
        : html`<p class="muted">File format and settings are supported.</p>`}
    </section>
    <fieldset>
      <legend>Profiles to import and destination</legend>
      ${file.profiles.map((_, index) => profileRow(preview, choices, index))}
    </fieldset>
    <fieldset>
      <legend>Settings to import</legend>
      ${kGroups.map(({ group, label }) => groupBox(choices, group, label))}
    </fieldset>
    <fieldset>
      <legend>When a destination profile already exists</legend>
      ${modeChoice(choices, "merge", "Merge settings")}
      ${modeChoice(choices, "replace", "Replace selected settings")}
      <p class="muted">A .quibprofile backup downloads before changes.</p>
    </fieldset>
    <label class="import-check">
      <input type="checkbox" data-import-details .checked=${choices.applyDetails}
        @change=${choose((c, t) => (c.applyDetails = t.checked))} />
      <span>Apply imported names, icons and colours to existing destinations</span>
    </label>
    ${file.defaultProfileId !== undefined
      ? html`<label class="import-check">
          <input type="checkbox" data-import-default .checked=${choices.useFileDefault}
            @change=${choose((c, t) => (c.useFileDefault = t.checked))} />
          <span>Use the file’s default profile if it is selected</span>
        </label>`
      : nothing}
    <button type="button" class="button primary" data-import-apply @click=${onImport}>Import selected settings</button>`;
}

// The Settings page's row content, drawn with the page: an earlier preview is forgotten.
export function profileFilesRow(): TemplateResult {
  shown = undefined;
  turn++;
  return html`<div class="profile-files">
    <div class="profile-files__actions">
      <button type="button" class="button secondary" @click=${() => exportProfiles([profileStore().activeId])}>Export active</button>
      <button type="button" class="button secondary" @click=${() => exportProfiles(profileStore().profiles.map((p) => p.id))}>Export all</button>
      <label class="profile-files__chooser">
        <span>Choose .quibprofile</span>
        <input id="import-config" type="file" accept=".quibprofile,application/json" @change=${onChosen} />
      </label>
    </div>
    <div id="import-preview" class="import-preview" hidden></div>
  </div>`;
}

export const profileFileButtons = {
  panel: (): TemplateResult =>
    html`<button type="button" class="button secondary" @click=${() => exportProfiles(profileStore().profiles.map((p) => p.id))}>Export all</button>`,
  card: (profile: ProfileSummary): TemplateResult =>
    html`<button type="button" class="button secondary" @click=${() => exportProfiles([profile.id])}>Export</button>`,
};
