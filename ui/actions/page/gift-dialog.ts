// The gift dialog of a "Specific gift" action: the saved catalogue's gifts by coins, then name,
// filtered by the search text; choosing one sets the action's gift as an unsaved edit.
import { html, nothing, type TemplateResult } from "lit-html";
import { refreshState, savedGifts } from "../../live/gift-catalog";
import type { SavedGift } from "../../live/gifts";
import { formatCount } from "../../live/status";
import type { Action } from "../model";
import { actionEdits, markUnsaved } from "./state";

type Redraw = () => void;

let open = false;
let search = "";

export function openGiftDialog(redraw: Redraw): void {
  open = true;
  search = "";
  redraw();
  requestAnimationFrame(() => document.getElementById("automation-gift-search")?.focus());
}

// The page opens with the dialog closed.
export function resetGiftDialog(): void {
  open = false;
  search = "";
}

function close(redraw: Redraw): void {
  open = false;
  redraw();
}

export function giftChoices(text: string): SavedGift[] {
  const needle = text.toLowerCase();
  return [...savedGifts()]
    .sort((a, b) => a.coins - b.coins || (a.name < b.name ? -1 : a.name > b.name ? 1 : 0))
    .filter((g) => `${g.name} ${g.id} ${g.coins}`.toLowerCase().includes(needle));
}

function emptyLine(): string {
  const state = refreshState();
  if (state.refreshing) return "Loading TikTok gifts…";
  return state.status || "No gifts match this search.";
}

function giftRow(action: Action, gift: SavedGift, redraw: Redraw): TemplateResult {
  const chosen = gift.id === action.giftId;
  return html`<li>
    <button
      type="button"
      class="automation-gift ${chosen ? "is-selected" : ""}"
      aria-pressed=${chosen ? "true" : "false"}
      data-gift-id=${gift.id}
      @click=${() => {
        actionEdits.gift(action, gift.id, gift.name);
        markUnsaved();
        close(redraw);
      }}
    >
      ${gift.icon ? html`<img src=${gift.icon} alt="" loading="lazy" width="32" height="32" />` : html`<span aria-hidden="true">🎁</span>`}
      <strong>${gift.name}</strong>
      <small>${formatCount(gift.coins)} coins</small>
    </button>
  </li>`;
}

export function giftDialog(action: Action, redraw: Redraw): TemplateResult | typeof nothing {
  if (!open) return nothing;
  const gifts = giftChoices(search);
  return html`<div
    class="automation-gift-dialog"
    role="dialog"
    aria-modal="true"
    aria-label="Choose a gift"
    @keydown=${(e: KeyboardEvent) => {
      if (e.key === "Escape") close(redraw);
    }}
  >
    <div class="automation-gift-dialog__box">
      <header>
        <p class="eyebrow">GIFT TRIGGER</p>
        <h2>Choose a gift</h2>
        <button type="button" class="automation-gift-dialog__close" aria-label="Close" @click=${() => close(redraw)}>×</button>
      </header>
      <input
        id="automation-gift-search"
        type="search"
        placeholder="Search gifts by name…"
        aria-label="Search gifts by name…"
        .value=${search}
        @input=${(e: Event) => {
          search = (e.target as HTMLInputElement).value;
          redraw();
        }}
      />
      ${gifts.length === 0
        ? html`<p class="muted">${emptyLine()}</p>`
        : html`<ul class="automation-gift-list">${gifts.map((g) => giftRow(action, g, redraw))}</ul>`}
    </div>
  </div>`;
}
