// The Overlays page: the list of overlays, the editor of the selected one with its live preview,
// the countdown controls and the OBS browser-source URL. Edits change the editor's copy until
// Save; the page redraws in place (same generation), so fields keep their focus.
import { html, nothing, type TemplateResult } from "lit-html";
import { live } from "lit-html/directives/live.js";
import { ref } from "lit-html/directives/ref.js";
import { inHost } from "../host/bridge";
import { provider, type LibrarySoundSummary, type ViewContext } from "../shell/registry";
import { currentView, drawIfCurrent, setLeaveGuard } from "../shell/navigation";
import { pageFooter, pageHeading } from "../shell/heading";
import { showToast } from "../shell/toast";
import { offeredControl } from "./countdown";
import { formatRemaining } from "./countdown-format";
import type { SavedGift } from "../live/gifts";
import { savedGifts } from "../live/gift-catalog";
import { overlayHook, type ActionChoice, type OverlayTrigger } from "./hooks";
import { countdowns, metrics, watchTicks } from "./live";
import {
  addOverlay,
  changeSelected,
  confirmLeave,
  currentSourceUrl,
  deleteSelected,
  duplicateSelected,
  editorState,
  ensureSourceUrl,
  markTargetEdited,
  overlayUrl,
  saveEditor,
  selectOverlay,
  selected,
  takeCopy,
  testOverlay,
} from "./manager";
import { kEventKinds, kFonts, kKindLabel, kOverlayKinds, type EventKind, type OverlayConfig } from "./records";
import { applyEdit, insertPlaceholder, kPlaceholders, type Edit } from "./rules";
import { savedOverlays } from "./store";
import "./overlays.css";

export const kOverlaysView = "Overlays";
const kFrameWidth = 1920;
const kFrameHeight = 1080;

const kEventLabels: Record<EventKind, string> = {
  join: "Viewer joins",
  follow: "Follow",
  share: "Share",
  like: "Like",
  comment: "Comment",
  subscribe: "Subscribe",
  gift: "Gift",
  tts: "TTS message",
};
const kMetricOf: Partial<Record<OverlayConfig["kind"], "likes" | "shares" | "followers">> = {
  likes: "likes",
  likesGoal: "likes",
  sharesGoal: "shares",
  followersGoal: "followers",
};
const kGoalNotes: Partial<Record<OverlayConfig["kind"], string>> = {
  likesGoal: " Gantrove checks the public LIVE room total about every 30 seconds, with live like events as a fallback. Gantrove must be open.",
  sharesGoal: " Counts include only share or follow events received after Gantrove connects. Tracking stops when the LIVE ends or Gantrove closes; earlier events are not included.",
  followersGoal: " Counts include only share or follow events received after Gantrove connects. Tracking stops when the LIVE ends or Gantrove closes; earlier events are not included.",
  likes: " Counts use events received during the current app connection.",
};

let generation = -1;
let previewSrc = "";
let giftSearch = "";
let librarySounds: readonly LibrarySoundSummary[] = [];
let frameWatch: ResizeObserver | undefined;
let frameElement: HTMLIFrameElement | undefined;
let messageField: HTMLTextAreaElement | undefined;
let urlField: HTMLInputElement | undefined;

function redraw(newPreview = true): void {
  if (currentView() !== kOverlaysView) return;
  const overlay = selected();
  if (newPreview) previewSrc = overlay ? overlayUrl(overlay, true) : "";
  drawIfCurrent(generation, overlaysPage());
}

function updateLeaveGuard(): void {
  setLeaveGuard(editorState().unsaved ? confirmLeave : undefined);
}

function edit(change: Edit, newPreview = true): void {
  changeSelected((overlay) => applyEdit(overlay, change, { likes: metrics.counts.likes }));
  updateLeaveGuard();
  redraw(newPreview);
}

const value = (event: Event) => (event.target as HTMLInputElement).value;
const checked = (event: Event) => (event.target as HTMLInputElement).checked;

// ---- Opening and leaving -----------------------------------------------------------------------

export function renderOverlaysPage({ generation: drawn }: ViewContext): TemplateResult {
  generation = drawn;
  void openPage(drawn);
  return html`${pageHeading(heading)}<p class="muted">Loading overlays…</p>`;
}

async function openPage(drawn: number): Promise<void> {
  try {
    librarySounds = (await provider("sound-library")?.()) ?? [];
  } catch {
    librarySounds = [];
  }
  await ensureSourceUrl();
  if (drawn !== generation || currentView() !== kOverlaysView) return;
  takeCopy();
  updateLeaveGuard();
  watchTicks(onTick);
  redraw();
}

// Another view is drawn: the frame's size watch and the tick's page updates end.
export function leaveOverlaysPage(): void {
  frameWatch?.disconnect();
  frameWatch = undefined;
  frameElement = undefined;
  watchTicks(undefined);
}

// The tick writes the remaining time straight into its paragraph, which the template fills as a
// property (a text part there would lose its markers to this write and break the next draw).
function onTick(completed: string[]): void {
  const overlay = selected();
  if (!overlay || overlay.kind !== "timer" || currentView() !== kOverlaysView) return;
  if (completed.includes(overlay.id)) return redraw(false);
  const remaining = document.getElementById("overlay-timer-remaining");
  if (remaining) remaining.textContent = formatRemaining(countdowns.remaining(overlay));
}

// ---- Preview frame -----------------------------------------------------------------------------

function fitFrame(): void {
  const frame = frameElement;
  const box = frame?.parentElement;
  if (!frame || !box) return;
  const scale = box.clientWidth / kFrameWidth;
  frame.style.transform = `scale(${scale})`;
  box.style.height = `${kFrameHeight * scale}px`;
}

function watchFrame(element: Element | undefined): void {
  frameWatch?.disconnect();
  frameWatch = undefined;
  frameElement = element as HTMLIFrameElement | undefined;
  if (!frameElement?.parentElement) return;
  fitFrame();
  frameWatch = new ResizeObserver(fitFrame);
  frameWatch.observe(frameElement.parentElement);
}

// Each keystroke in the template reaches the preview without reloading it.
function postPreviewConfig(overlay: OverlayConfig): void {
  frameElement?.contentWindow?.postMessage({ type: "gantrove-preview-config", config: overlay }, "*");
}

// ---- Buttons -----------------------------------------------------------------------------------

async function onSelect(id: string): Promise<void> {
  if (await selectOverlay(id)) {
    updateLeaveGuard();
    redraw();
  }
}

function onNew(): void {
  addOverlay();
  updateLeaveGuard();
  redraw();
}

function onDuplicate(): void {
  duplicateSelected();
  updateLeaveGuard();
  redraw();
}

function onSave(): void {
  saveEditor();
  updateLeaveGuard();
  redraw();
}

async function onDelete(): Promise<void> {
  await deleteSelected();
  updateLeaveGuard();
  redraw();
}

async function onTest(overlay: OverlayConfig): Promise<void> {
  showToast(await testOverlay(overlay, frameElement?.contentWindow));
}

async function onCopyUrl(overlay: OverlayConfig): Promise<void> {
  try {
    await navigator.clipboard.writeText(overlayUrl(overlay));
    showToast("OBS browser-source URL copied.");
  } catch {
    urlField?.select();
    showToast("Select the URL and copy it with Ctrl+C.");
  }
}

function onPlaceholder(placeholder: string): void {
  const overlay = selected();
  const field = messageField;
  if (!overlay) return;
  const start = field?.selectionStart ?? overlay.message.length;
  const end = field?.selectionEnd ?? start;
  const inserted = insertPlaceholder(overlay.message, start, end, placeholder);
  if (!inserted) return showToast("Make room in the message before adding this placeholder.");
  edit({ field: "message", value: inserted.message }, false);
  postPreviewConfig(selected()!);
  field?.focus();
  field?.setSelectionRange(inserted.cursor, inserted.cursor);
}

function onTimerControl(overlay: OverlayConfig, control: "start" | "pause" | "reset"): void {
  if (editorState().unsaved) return showToast("Save overlay edits before controlling its LIVE timer.");
  if (overlay.kind !== "timer") return;
  const saved = savedOverlays().find((entry) => entry.id === overlay.id) ?? overlay;
  countdowns.control(saved, control);
  redraw();
}

function onDuration(event: Event): void {
  edit({ field: "durationSeconds", value: value(event) }, true);
  const overlay = selected();
  if (overlay) countdowns.durationChanged(overlay);
  redraw();
}

// ---- Pieces ------------------------------------------------------------------------------------

const heading = {
  eyebrow: "LIVE GRAPHICS",
  title: "Overlay manager.",
  subhead: "Create transparent browser sources for OBS. Settings stay on this device.",
  icon: "▣",
};

function listEntry(overlay: OverlayConfig, current: string): TemplateResult {
  const kinds = overlay.events.map((kind) => (kind === "tts" ? "TTS" : kind)).join(", ");
  const detail = overlay.kind === "events" ? ` · ${kinds || "No events selected"}` : "";
  return html`<li>
    <button type="button" class="overlay-entry ${overlay.id === current ? "selected" : ""}" data-overlay=${overlay.id} aria-pressed=${overlay.id === current}
      @click=${() => onSelect(overlay.id)}>
      <strong>${overlay.name}</strong><span class="muted">${kKindLabel[overlay.kind]}${detail}</span>
    </button>
  </li>`;
}

function listPanel(): TemplateResult {
  const { copy, selectedId } = editorState();
  return html`<section class="panel overlay-list">
    <h2>Your overlays</h2>
    <p class="muted">${copy.length} / no app-set cap · Saved on this device</p>
    ${copy.length === 0
      ? html`<p><strong>No overlays yet</strong></p><p class="muted">Create one to preview it and copy its OBS browser-source URL.</p>`
      : html`<ul>${copy.map((overlay) => listEntry(overlay, selectedId))}</ul>`}
    <button type="button" class="button secondary" @click=${onNew}>＋ New overlay</button>
  </section>`;
}

function box(label: string, on: boolean, change: (on: boolean) => void, disabled = false): TemplateResult {
  return html`<label class="overlay-check"><input type="checkbox" .checked=${live(on)} ?disabled=${disabled} @change=${(e: Event) => change(checked(e))} />${label}</label>`;
}

function field(label: string, control: TemplateResult, note?: string): TemplateResult {
  return html`<label class="overlay-field"><span>${label}</span>${control}${note ? html`<small class="muted">${note}</small>` : nothing}</label>`;
}

function textInput(current: string, change: Edit["field"], placeholder = ""): TemplateResult {
  return html`<input type="text" .value=${live(current)} placeholder=${placeholder}
    @change=${(e: Event) => edit({ field: change, value: value(e) } as Edit)} />`;
}

function numberInput(current: number, change: "target" | "increaseBy" | "timerEffectSeconds", min: number, max: number): TemplateResult {
  return html`<input type="number" min=${min} max=${max} .value=${live(String(current))} @change=${(e: Event) => {
    if (change === "target") markTargetEdited(editorState().selectedId);
    edit({ field: change, value: value(e) });
  }} />`;
}

function select(current: string, options: readonly (readonly [string, string])[], change: (value: string) => void): TemplateResult {
  return html`<select @change=${(e: Event) => change(value(e))}>
    ${options.map(([option, label]) => html`<option value=${option} ?selected=${option === current}>${label}</option>`)}
  </select>`;
}

function actionMenu(overlay: OverlayConfig, trigger: OverlayTrigger, current: string, change: (id: string) => void, none?: string): TemplateResult {
  const choices: readonly ActionChoice[] = overlayHook("actionChoices")?.(trigger) ?? [];
  const known = choices.some((choice) => choice.id === current);
  return html`<select @change=${(e: Event) => change(value(e))}>
    ${none !== undefined ? html`<option value="" ?selected=${current === ""}>${none}</option>` : nothing}
    ${current !== "" && !known ? html`<option value=${current} selected>Saved action unavailable</option>` : nothing}
    ${choices.map(
      (choice) => html`<option value=${choice.id} ?disabled=${!choice.enabled} ?selected=${choice.id === current}>
        ${choice.enabled ? choice.name : `${choice.name} (disabled)`}
      </option>`,
    )}
  </select>`;
}

function giftChoices(): readonly SavedGift[] {
  return savedGifts();
}

// ---- Sections by kind ----------------------------------------------------------------------------

function nowPlayingSection(overlay: OverlayConfig): TemplateResult {
  const parts = [
    ["title", "Title"],
    ["artist", "Artist"],
    ["album", "Album"],
    ["artwork", "Album artwork"],
  ] as const;
  return html`<fieldset class="overlay-group">
      <legend>Now Playing metadata</legend>
      <p class="muted">Updates automatically from the current system media session while Gantrove is open.</p>
      ${parts.map(([part, label]) => box(label, overlay.nowPlayingFields[part], (on) => edit({ field: "nowPlayingField", part, on })))}
      <p class="muted">Windows: system media sessions. Linux: MPRIS players. macOS: Music and Spotify may request Automation access. ChromeOS: players inside the Linux container; host playback is not exposed to Linux apps.</p>
    </fieldset>
    ${field("Overlay title", textInput(overlay.title, "title"))}
    ${field("Layout", select(overlay.nowPlayingLayout, [["horizontal", "Horizontal"], ["vertical", "Vertical"]], (v) => edit({ field: "nowPlayingLayout", value: v })),
      "Album art and track metadata are displayed according to the selections above. Colours, font, position, size, and animation use the controls below.")}`;
}

function giftFilter(overlay: OverlayConfig): TemplateResult {
  const gifts = giftChoices();
  const search = giftSearch.toLowerCase();
  const missing = overlay.giftIds.filter((id) => !gifts.some((gift) => gift.id === id));
  return html`<fieldset class="overlay-group">
    <legend>Gift filter</legend>
    ${box("Any gift", overlay.giftAny, (on) => edit({ field: "giftAny", on }))}
    <input type="search" placeholder="Search gifts…" .value=${live(giftSearch)} @input=${(e: Event) => {
      giftSearch = value(e);
      redraw(false);
    }} />
    ${gifts.length === 0
      ? html`<p class="muted">Gift choices appear after a gift is received through a connected LIVE session.</p>`
      : gifts.map((gift) => {
          const text = `${gift.name} ${gift.id}`;
          return html`<label class="overlay-check overlay-gift" ?hidden=${search !== "" && !text.toLowerCase().includes(search)}>
            <input type="checkbox" .checked=${live(overlay.giftIds.includes(gift.id))} @change=${(e: Event) => edit({ field: "gift", id: gift.id, on: checked(e) })} />
            ${/^https?:\/\//i.test(gift.icon) ? html`<img src=${gift.icon} alt="" width="24" height="24" />` : nothing}${gift.name}
          </label>`;
        })}
    ${missing.map(
      (id) => html`<label class="overlay-check"><input type="checkbox" checked @change=${(e: Event) => edit({ field: "gift", id, on: checked(e) })} />Gift ID ${id} · availability unverified</label>`,
    )}
  </fieldset>`;
}

function eventsSection(overlay: OverlayConfig): TemplateResult {
  return html`<fieldset class="overlay-group">
      <legend>Show this overlay for</legend>
      ${kEventKinds.map((kind) => box(kEventLabels[kind], overlay.events.includes(kind), (on) => edit({ field: "event", kind, on })))}
    </fieldset>
    ${overlay.events.includes("gift") ? giftFilter(overlay) : nothing}
    ${field("Join audience", select(overlay.showFor, [["everyone", "Everyone joins"], ["specificPerson", "Specific person joins"]], (v) => edit({ field: "showFor", value: v })))}
    ${overlay.showFor === "specificPerson" ? field("TikTok username", textInput(overlay.specificUsername, "specificUsername", "@username")) : nothing}
    <label class="overlay-field"><span>Message template</span>
      <textarea rows="2" maxlength="200" .value=${live(overlay.message)} ${ref((el) => (messageField = el as HTMLTextAreaElement | undefined))}
        @input=${(e: Event) => {
          edit({ field: "message", value: value(e) }, false);
          postPreviewConfig(selected()!);
        }}></textarea>
    </label>
    <div class="overlay-placeholders">
      ${kPlaceholders.map((placeholder) => html`<button type="button" class="button secondary small" @click=${() => onPlaceholder(placeholder)}>${placeholder}</button>`)}
    </div>
    <p class="muted">Select a placeholder to insert it at the cursor. TTS overlays show the spoken text.</p>
    ${box("Show username", overlay.showUsername, (on) => edit({ field: "showUsername", value: on }))}
    ${box("Show profile picture", overlay.showProfilePicture, (on) => edit({ field: "showProfilePicture", value: on }))}
    ${field("Fallback profile image URL", textInput(overlay.fallbackAvatar, "fallbackAvatar"), "Event profile photos appear when the event feed supplies an image URL.")}`;
}

function adjustmentField(overlay: OverlayConfig, key: "follow" | "like" | "share" | "giftCoin" | "gift" | "superFan", label: string): TemplateResult {
  return field(
    `${label} (seconds)`,
    html`<input type="number" min="-86400" max="86400" .value=${live(String(overlay.timerAdjustments[key]))}
      @change=${(e: Event) => edit({ field: "adjustment", key, value: value(e) })} />`,
  );
}

function timerControls(overlay: OverlayConfig): TemplateResult {
  const saved = savedOverlays().find((entry) => entry.id === overlay.id) ?? overlay;
  const state = countdowns.state(saved);
  const offered = offeredControl(state, saved, Date.now());
  const label = { pause: "Pause", resume: "Resume", start: "Start" }[offered];
  return html`<fieldset class="overlay-group">
    <legend>Timer controls</legend>
    <p class="overlay-remaining" id="overlay-timer-remaining" .textContent=${live(formatRemaining(countdowns.remaining(saved)))}></p>
    <button type="button" class="button primary" id="overlay-timer-toggle" @click=${() => onTimerControl(overlay, offered === "pause" ? "pause" : "start")}>${label}</button>
    <button type="button" class="button secondary" id="overlay-timer-reset" @click=${() => onTimerControl(overlay, "reset")}>Reset</button>
  </fieldset>`;
}

function timerSection(overlay: OverlayConfig): TemplateResult {
  const gifts = giftChoices();
  const chosen = overlay.timerAdjustments.giftId;
  const running = countdowns.state(overlay).running;
  return html`${field("Timer title", textInput(overlay.title, "title"))}
    ${field("Duration (seconds)", html`<input type="number" min="1" max="86400" ?disabled=${running} .value=${live(String(overlay.durationSeconds))} @change=${onDuration} />`)}
    <fieldset class="overlay-group">
      <legend>Time changes per LIVE event</legend>
      <p class="muted">Positive seconds add time; negative seconds take it away. Likes and gift coins are counted individually.</p>
      ${adjustmentField(overlay, "follow", "Per follow")} ${adjustmentField(overlay, "like", "Per like")} ${adjustmentField(overlay, "share", "Per share")}
      ${adjustmentField(overlay, "giftCoin", "Per gift coin")} ${adjustmentField(overlay, "gift", "Chosen gift")}
      ${field(
        "Choose a gift",
        html`<select @change=${(e: Event) => edit({ field: "adjustment", key: "giftId", value: value(e) })}>
          <option value="" ?selected=${chosen === ""}>Choose a gift</option>
          ${chosen !== "" && !gifts.some((gift) => gift.id === chosen) ? html`<option value=${chosen} selected>Saved gift ID ${chosen}</option>` : nothing}
          ${gifts.map((gift) => html`<option value=${gift.id} ?selected=${gift.id === chosen}>${gift.name}</option>`)}
        </select>`,
      )}
      ${adjustmentField(overlay, "superFan", "Per super fan event")}
    </fieldset>
    ${timerControls(overlay)}
    ${field(
      "When the timer ends",
      select(overlay.timerCompletion, [["action", "Trigger an action"], ["disappear", "Disappear"], ["sound", "Play a sound"], ["glow", "Glow"], ["flash", "Flash"]], (v) =>
        edit({ field: "timerCompletion", value: v }),
      ),
    )}
    ${overlay.timerCompletion === "action"
      ? field("Action", actionMenu(overlay, "timerFinished", overlay.timerActionId, (id) => edit({ field: "timerActionId", value: id }), ""), "Create an action with the “Timer finished” trigger to use it here.")
      : nothing}
    ${overlay.timerCompletion === "sound"
      ? field(
          "Sound",
          html`<select @change=${(e: Event) => edit({ field: "timerSoundId", value: value(e) })}>
            <option value="" ?selected=${overlay.timerSoundId === ""}></option>
            ${librarySounds.map((sound) => html`<option value=${sound.id} ?selected=${sound.id === overlay.timerSoundId}>${sound.name}</option>`)}
          </select>`,
        )
      : nothing}
    ${overlay.timerCompletion === "glow" || overlay.timerCompletion === "flash"
      ? field("Effect duration (seconds)", numberInput(overlay.timerEffectSeconds, "timerEffectSeconds", 1, 60))
      : nothing}
    <p class="muted">Countdown timing stays anchored to the local clock and updates the OBS source.</p>`;
}

function counterSection(overlay: OverlayConfig): TemplateResult {
  const metric = kMetricOf[overlay.kind] ?? "likes";
  const count = metrics.counts[metric];
  const goal = overlay.kind !== "likes";
  const percent = Math.floor((count / overlay.target) * 100);
  return html`${field("Title", textInput(overlay.title, "title"))}
    ${goal ? field(`Target ${metric}`, numberInput(overlay.target, "target", 1, 1_000_000_000)) : nothing}
    ${overlay.kind === "likesGoal"
      ? html`${field("When reached", select(overlay.whenReached, [["keep", "Keep target"], ["increase", "Increase target"], ["double", "Double target"], ["hide", "Hide goal"]], (v) => edit({ field: "whenReached", value: v })))}
        ${overlay.whenReached === "increase" ? field("Increase by", numberInput(overlay.increaseBy, "increaseBy", 1, 1_000_000_000)) : nothing}
        ${field("Action on reaching", actionMenu(overlay, "likesGoalReached", overlay.actionId, (id) => edit({ field: "actionId", value: id }), "No action"))}`
      : nothing}
    <p class="muted overlay-current">Current ${metric}: ${count.toLocaleString()}${goal ? ` / ${overlay.target.toLocaleString()} · ${percent}% complete` : ""}.${kGoalNotes[overlay.kind] ?? ""}</p>`;
}

function kindSection(overlay: OverlayConfig): TemplateResult {
  if (overlay.kind === "nowPlaying") return nowPlayingSection(overlay);
  if (overlay.kind === "events") return eventsSection(overlay);
  if (overlay.kind === "timer") return timerSection(overlay);
  return counterSection(overlay);
}

function styleSection(overlay: OverlayConfig): TemplateResult {
  const fonts: [string, string][] = kFonts.map((font) => [font, font]);
  if (!(kFonts as readonly string[]).includes(overlay.fontFamily)) fonts.push([overlay.fontFamily, `${overlay.fontFamily} (saved)`]);
  const number = (current: number, change: "x" | "y" | "width", min: number, max: number) =>
    html`<input type="number" min=${min} max=${max} .value=${live(String(current))} @change=${(e: Event) => edit({ field: change, value: Number(value(e)) })} />`;
  return html`<div class="overlay-style">
    ${field("Background", html`<input type="color" .value=${live(overlay.backgroundColor)} @change=${(e: Event) => edit({ field: "backgroundColor", value: value(e) })} />`)}
    ${field("Text colour", html`<input type="color" .value=${live(overlay.color)} @change=${(e: Event) => edit({ field: "color", value: value(e) })} />`)}
    ${field("Font", select(overlay.fontFamily, fonts, (v) => edit({ field: "fontFamily", value: v })))}
    ${field("Animation", select(overlay.animation, [["fade", "Fade"], ["slide", "Slide"], ["pop", "Pop"]], (v) => edit({ field: "animation", value: v })))}
    ${field("Text effect", select(overlay.textEffect, [["none", "None"], ["rainbow", "Rainbow Text"], ["purpleGlow", "Purple Glow"], ["textAura", "Text Aura"]], (v) => edit({ field: "textEffect", value: v })))}
    ${box("Bold", overlay.bold, (on) => edit({ field: "bold", value: on }))}
    ${box("Italic", overlay.italic, (on) => edit({ field: "italic", value: on }))}
    ${field("Horizontal position %", number(overlay.x, "x", 0, 100))}
    ${field("Vertical position %", number(overlay.y, "y", 0, 100))}
    ${field("Max width px", number(overlay.width, "width", 240, 1200))}
  </div>`;
}

function previewSection(overlay: OverlayConfig): TemplateResult {
  const frame = previewSrc
    ? html`<div class="overlay-preview">
        <iframe title=${`${overlay.name} overlay preview`} src=${previewSrc} width=${kFrameWidth} height=${kFrameHeight} ${ref(watchFrame)}></iframe>
      </div>`
    : html`<p class="muted">${inHost() ? "Starting the local overlay renderer…" : "Run Gantrove in the desktop app to preview its local overlay renderer."}</p>`;
  return html`<section class="overlay-preview-panel">
    <h3>Local visual preview</h3>
    <p class="muted">Uses the OBS browser-source renderer</p>
    ${frame}
    <p class="muted">Overlay size and positioning can be adjusted inside your streaming software.</p>
  </section>`;
}

function urlSection(overlay: OverlayConfig): TemplateResult {
  const url = overlayUrl(overlay);
  const placeholder = inHost() ? "Starting local overlay server…" : "Available in the installed desktop app";
  return html`<section class="overlay-url">
    <label class="overlay-field"><span>OBS browser-source URL</span>
      <input type="text" readonly id="overlay-source-url" .value=${live(url)} placeholder=${placeholder} ${ref((el) => (urlField = el as HTMLInputElement | undefined))} />
    </label>
    <button type="button" class="button secondary" ?disabled=${url === ""} @click=${() => onCopyUrl(overlay)}>Copy URL</button>
    <p class="muted">${url ? "Add this URL as a Browser source in OBS. Gantrove must be open while the source is in use." : "The OBS source runs only while Gantrove is open."}</p>
  </section>`;
}

function editorPanel(): TemplateResult {
  const overlay = selected();
  const { unsaved } = editorState();
  if (!overlay)
    return html`<section class="panel overlay-editor">
      <h2>Select or create an overlay</h2>
      <p class="muted">Each overlay gets its own event filters, style and OBS browser-source URL.</p>
    </section>`;
  const canTest = currentSourceUrl() !== "";
  return html`<section class="panel overlay-editor">
    <h2>Edit overlay</h2>
    <p class="muted" id="overlay-save-state">${unsaved ? "Unsaved edits" : "Saved on this device"}</p>
    ${field("Overlay name", textInput(overlay.name, "name"))}
    ${field("Overlay type", select(overlay.kind, kOverlayKinds.map((kind) => [kind, kKindLabel[kind]] as const), (v) => edit({ field: "kind", value: v })))}
    ${kindSection(overlay)} ${styleSection(overlay)} ${previewSection(overlay)} ${urlSection(overlay)}
    <div class="overlay-buttons">
      <button type="button" class="button primary" id="overlay-save" ?disabled=${!unsaved} @click=${onSave}>Save overlay</button>
      <button type="button" class="button secondary" id="overlay-test" ?disabled=${!canTest} @click=${() => onTest(overlay)}>Test overlay</button>
      <button type="button" class="button secondary" @click=${onDuplicate}>Duplicate</button>
      <button type="button" class="button danger" @click=${onDelete}>Delete</button>
    </div>
  </section>`;
}

function overlaysPage(): TemplateResult {
  return html`${pageHeading(heading)}
    <div class="overlays-layout">${listPanel()} ${editorPanel()}</div>
    ${pageFooter("Overlay settings stay on this device; the source server listens on localhost only.", "OBS BROWSER SOURCE")}`;
}
