// The two-step dialog that creates a sound alert: choose a sound (an upload or a MyInstants
// sound), then the trigger (and for gifts, optionally one gift).
import { html, nothing, render, type TemplateResult } from "lit-html";
import { inHost } from "../host/bridge";
import { openUrl } from "../host/opener";
import { refreshState, savedGifts } from "../live/gift-catalog";
import { showToast } from "../shell/toast";
import { cutText } from "../shell/text";
import { addSoundAlert, alertExists, catalogRecord, type AlertTrigger } from "./alerts";
import { commitSoundAlerts, soundAlerts } from "./alert-state";
import { CatalogBrowser } from "./browse";
import type { CatalogKind, MyInstantsSound } from "./commands";
import { importSoundFiles, importToast, kAcceptedSounds } from "./import";
import { librarySound } from "./library";
import { playSound } from "./sound-output";

export const kMyInstantsHome = "https://www.myinstants.com/";
export const kTabs: [string, CatalogKind][] = [["Most used", "popular"], ["Trending", "trending"], ["Newest", "recent"]];

const kTriggerChoices: [AlertTrigger, string, string][] = [
  ["follow", "Follow", "When someone sends a follow event."],
  ["share", "Share", "When someone sends a share event."],
  ["superFan", "Super Fan", "When someone subscribes or comments as a Super Fan."],
  ["gift", "Any Gift", "Any gift, or choose one below."],
];

// Opens the MyInstants home page: in the system browser inside the host, else a new tab.
export function openMyInstants(): void {
  if (!inHost()) {
    window.open(kMyInstantsHome, "_blank", "noopener");
    return;
  }
  openUrl(kMyInstantsHome).catch(() => showToast("Could not open MyInstants."));
}

export function catalogRow(item: MyInstantsSound, selected: boolean, select: () => void): TemplateResult {
  return html`<li class="sound-row ${selected ? "is-selected" : ""}">
    <span class="sound-row__title">${item.title}<small>MyInstants catalog</small></span>
    <button type="button" class="button secondary" @click=${select}>${selected ? "Selected" : "Select"}</button>
    <button type="button" class="button secondary" aria-label=${`Preview ${item.title}`}
      @click=${() => void playSound(`preview-${item.id}`, 1, catalogRecord(`preview-${item.id}`, { name: item.title, audioUrl: item.mp3, pageUrl: item.url }), true)}>▶</button>
  </li>`;
}

export function catalogId(id: string): string {
  return `mi-${id.replace(/[^0-9a-zA-Z-]/g, "-")}`.slice(0, 99);
}

export class AlertDialog {
  private readonly dialog = document.createElement("dialog");
  private step: 1 | 2 = 1;
  private soundId = "";
  private catalogItem: MyInstantsSound | undefined;
  private trigger: AlertTrigger | undefined;
  private giftId: string | undefined;
  private giftSearch = "";
  private searchText = "";
  readonly browser = new CatalogBrowser(() => this.draw(), () => this.dialog.open);

  constructor(private readonly saved: () => void) {
    this.dialog.className = "app-dialog sound-dialog";
    this.dialog.addEventListener("cancel", (event) => {
      event.preventDefault();
      this.close();
    });
  }

  open(): void {
    this.step = 1;
    this.soundId = "";
    this.catalogItem = undefined;
    this.trigger = undefined;
    this.giftId = undefined;
    this.giftSearch = "";
    this.searchText = "";
    document.body.append(this.dialog);
    this.dialog.showModal();
    this.browser.kind = "popular";
    void this.browser.load(true);
    this.draw();
  }

  close(): void {
    this.browser.cancelRetry();
    if (this.dialog.open) this.dialog.close();
    this.dialog.remove();
  }

  private selectedName(): string {
    return librarySound(this.soundId)?.name ?? this.catalogItem?.title ?? "MyInstants sound";
  }

  private async addFiles(files: FileList | null): Promise<void> {
    const result = await importSoundFiles([...(files ?? [])]);
    const newest = result.added.at(-1);
    if (newest) {
      this.soundId = newest.id;
      this.catalogItem = undefined;
    }
    this.draw();
    this.saved();
    const toast = importToast(result);
    if (toast) showToast(toast);
  }

  private duplicate(): boolean {
    return this.trigger !== undefined && alertExists(soundAlerts(), this.soundId, this.trigger, this.giftId);
  }

  private done(): void {
    if (!this.trigger || this.duplicate()) return;
    const item = this.catalogItem;
    const ref = item ? { name: cutText(item.title, 120), audioUrl: item.mp3, pageUrl: item.url } : undefined;
    if (!commitSoundAlerts(addSoundAlert(soundAlerts(), this.soundId, this.trigger, this.giftId, ref))) return;
    this.close();
    this.saved();
  }

  draw(): void {
    render(this.step === 1 ? this.stepOne() : this.stepTwo(), this.dialog);
  }

  private heading(): TemplateResult {
    return html`<header class="app-dialog__header">
      <p class="eyebrow">STEP ${this.step} OF 2</p>
      <h2>${this.step === 1 ? "Choose a sound" : "Choose a trigger"}</h2>
      <button type="button" class="button secondary" aria-label="Close" @click=${() => this.close()}>×</button>
    </header>`;
  }

  private stepOne(): TemplateResult {
    const b = this.browser;
    const empty = b.loading ? "Loading catalog…" : b.error || "No sounds loaded yet.";
    return html`${this.heading()}
      <div class="sound-upload" @dragover=${(e: DragEvent) => e.preventDefault()}
        @drop=${(e: DragEvent) => { e.preventDefault(); void this.addFiles(e.dataTransfer?.files ?? null); }}>
        <strong>Upload a custom sound</strong><span>MP3, WAV or OGG · saved on this device</span>
        <label class="button secondary">Choose file<input type="file" hidden multiple accept=${kAcceptedSounds}
          data-sound-file @change=${(e: Event) => void this.addFiles((e.target as HTMLInputElement).files)} /></label>
      </div>
      <p class="sound-attribution">Sounds from <a href=${kMyInstantsHome} @click=${(e: Event) => { e.preventDefault(); openMyInstants(); }}>MyInstants</a>. Browse only with written authorization.</p>
      <div class="sound-tabs" role="tablist">${kTabs.map(([label, kind]) => html`<button type="button" role="tab"
        aria-selected=${b.kind === kind} class="button secondary" @click=${() => void b.choose(kind)}>${label}</button>`)}</div>
      <form class="sound-search" @submit=${(e: Event) => { e.preventDefault(); void b.choose("search", this.searchText); }}>
        <input type="search" placeholder="Search MyInstants…" .value=${this.searchText}
          @input=${(e: Event) => (this.searchText = (e.target as HTMLInputElement).value)} />
      </form>
      ${b.items.length === 0 ? html`<p class="sound-empty">${empty}</p>` : html`<ul class="sound-list">${b.items.map((item) =>
        catalogRow(item, this.catalogItem?.id === item.id, () => {
          this.catalogItem = item;
          this.soundId = catalogId(item.id);
          this.draw();
        }))}</ul>`}
      ${b.more && b.items.length > 0 ? html`<button type="button" class="button secondary" ?disabled=${b.loading}
        @click=${() => void b.load(false)}>${b.loading ? "Loading…" : "Load more sounds"}</button>` : nothing}
      <footer class="app-dialog__footer">
        <span>${this.soundId ? `Selected: ${this.selectedName()}` : "Choose a sound."}</span>
        <button type="button" class="button primary" ?disabled=${!this.soundId} @click=${() => { this.step = 2; this.draw(); }}>Done</button>
      </footer>`;
  }

  private giftSection(): TemplateResult {
    const search = this.giftSearch.toLowerCase();
    const gifts = [...savedGifts()].sort((a, b) => a.coins - b.coins || a.name.localeCompare(b.name));
    const shown = gifts.filter((gift) => `${gift.name} ${gift.coins} coins`.toLowerCase().includes(search));
    const state = refreshState();
    const none = gifts.length === 0 ? (state.refreshing ? "Loading TikTok gifts…" : state.status || "Gift catalog unavailable.") : "No matching gifts.";
    return html`<div class="sound-gifts">
      <button type="button" class="button secondary" @click=${() => { this.giftId = undefined; this.draw(); }}>Any Gift</button>
      <p>${this.giftId ? "Choose a different gift or play for any gift." : "Plays for every gift until you select one."}</p>
      <input type="search" placeholder="Search gifts by name…" .value=${this.giftSearch}
        @input=${(e: Event) => { this.giftSearch = (e.target as HTMLInputElement).value; this.draw(); }} />
      ${shown.length === 0 ? html`<p>${none}</p>` : shown.map((gift) => html`<button type="button"
        class="button secondary ${this.giftId === gift.id ? "is-selected" : ""}" @click=${() => { this.giftId = gift.id; this.draw(); }}>
        ${gift.icon ? html`<img src=${gift.icon} alt="" width="20" height="20" />` : nothing}${gift.name} ${gift.coins} coins</button>`)}
    </div>`;
  }

  private stepTwo(): TemplateResult {
    const label = kTriggerChoices.find(([trigger]) => trigger === this.trigger)?.[1];
    const duplicate = this.duplicate();
    return html`${this.heading()}
      <div class="sound-triggers">${kTriggerChoices.map(([trigger, name, line]) => html`<button type="button"
        class="sound-trigger ${this.trigger === trigger ? "is-selected" : ""}"
        @click=${() => { if (this.trigger !== trigger) this.giftId = undefined; this.trigger = trigger; this.draw(); }}>
        <strong>${name}</strong><span>${line}</span></button>`)}</div>
      ${this.trigger === "gift" ? this.giftSection() : nothing}
      <footer class="app-dialog__footer">
        <button type="button" class="button secondary" @click=${() => { this.step = 1; this.draw(); }}>Back</button>
        <span>${label ? `Selected: ${label}` : "Choose a trigger to continue."}${duplicate ? " · This alert already exists." : ""}</span>
        <button type="button" class="button primary" ?disabled=${!this.trigger || duplicate} @click=${() => this.done()}>Done</button>
      </footer>`;
  }
}
