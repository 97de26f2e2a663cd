// What the gift catalogue draws: the gift selector button, the gift usage report and the Home
// page's gift trigger health panel.
import { html, nothing, render, type TemplateResult } from "lit-html";
import { navigate } from "../shell/navigation";
import { drawNextFrame } from "./frame";
import { refreshGiftCatalog, refreshState, savedGift, savedGifts } from "./gift-catalog";
import { liveHook, quietly, type GiftUse } from "./hooks";
import { formatCount } from "./status";

// The button that opens the page's gift picker, showing the saved gift of `giftId` when there is
// one. The page that draws it handles presses on [data-open-gift-picker].
export function giftSelectorButton(giftId: string, fallback = "Select a gift"): TemplateResult {
  const gift = giftId ? savedGift(giftId) : undefined;
  const line = gift
    ? `${formatCount(gift.coins)} coins · ID ${gift.id}`
    : giftId
      ? `ID ${giftId} · catalog unavailable`
      : "Search the gift catalog";
  return html`<span class="gift-selector">
    <button type="button" class="gift-picker-open" data-open-gift-picker>
      ${gift?.icon
        ? html`<img class="gift-selector__icon" src=${gift.icon} alt="" loading="lazy" width="32" height="32" />`
        : html`<span class="gift-selector__icon" aria-hidden="true">🎁</span>`}
      <span class="gift-selector__text">
        <strong>${gift?.name ?? fallback}</strong>
        <small>${line}</small>
      </span>
      <span class="gift-selector__search" aria-hidden="true">⌕</span>
    </button>
  </span>`;
}

interface MissingGift {
  id: string;
  sounds: GiftUse[];
  actions: GiftUse[];
}

// The configured gifts that a verified refresh no longer lists, grouped by id in the order their
// uses first name them.
function missingGifts(): MissingGift[] {
  if (!refreshState().verified) return [];
  const removed = new Set(savedGifts().filter((g) => g.confirmedRemoved).map((g) => g.id));
  const groups = new Map<string, MissingGift>();
  const [sounds, actions] = [liveHook("sound-gifts"), liveHook("action-gifts")];
  const uses = [
    ...(sounds?.uses() ?? []).map((use) => ({ use, kind: "sounds" as const })),
    ...(actions?.uses() ?? []).map((use) => ({ use, kind: "actions" as const })),
  ];
  for (const { use, kind } of uses) {
    if (!removed.has(use.giftId)) continue;
    let group = groups.get(use.giftId);
    if (!group) groups.set(use.giftId, (group = { id: use.giftId, sounds: [], actions: [] }));
    group[kind].push(use);
  }
  return [...groups.values()];
}

function usesList(heading: string, uses: GiftUse[]): TemplateResult {
  return html`<div class="gift-usage-uses">
    <span class="muted">${heading}</span>
    ${uses.length === 0
      ? html`<span>None</span>`
      : uses.map(
          (use) => html`<span class="gift-usage-use">${use.name}
            <button type="button" class="button text" data-gift-usage-edit=${use.target}>Edit</button></span>`,
        )}
  </div>`;
}

function missingRow(group: MissingGift): TemplateResult {
  const gift = savedGift(group.id);
  const title = gift?.name ?? group.actions[0]?.name ?? `Gift ID ${group.id}`;
  const coins = gift && gift.coins > 0 ? ` · ${formatCount(gift.coins)} coins` : "";
  return html`<div class="gift-usage-row gift-missing-row">
    <strong><span aria-hidden="true">⚠</span> ${title}</strong>
    <small>Gift ID ${group.id}${coins} · not listed after a verified refresh</small>
    ${usesList("Sound effects", group.sounds)} ${usesList("Actions", group.actions)}
  </div>`;
}

function formatSeen(time: number): string {
  try {
    return new Date(time).toLocaleString();
  } catch {
    return "";
  }
}

// The gift usage report: a status line, the rows of missing gifts (or why there are none), and
// the gifts most recently seen LIVE.
export function giftUsageReport(): TemplateResult {
  const state = refreshState();
  const rows = missingGifts();
  const observed = savedGifts().filter((g) => g.lastSeen > 0);
  const status = state.verified
    ? `${rows.length} configured ${rows.length === 1 ? "gift" : "gifts"} absent after refresh · ${observed.length} observed during LIVE`
    : "Catalog not freshly verified · gift observations are kept separately";
  const empty = state.refreshing
    ? "Checking the gift catalog…"
    : state.verified
      ? "No configured gift triggers are absent after a verified refresh."
      : "Refresh the catalog to check configured gift triggers.";
  const recent = [...observed].sort((a, b) => b.lastSeen - a.lastSeen).slice(0, 5);
  return html`<p class="gift-usage-status">${status}${state.status ? ` · ${state.status}` : ""}</p>
    ${rows.length ? rows.map(missingRow) : html`<p class="muted">${empty}</p>`}
    ${observed.length
      ? html`<details class="gift-observed">
          <summary>Observed during LIVE (${observed.length})</summary>
          <ul>${recent.map((g) => html`<li>${g.name} · last seen ${formatSeen(g.lastSeen)}</li>`)}</ul>
        </details>`
      : nothing}`;
}

// An "Edit" button of the report: an action opens the actions page with it selected, a sound
// alert the Sound effects page.
async function editUse(target: string): Promise<void> {
  const [kind, ...rest] = target.split(":");
  const id = rest.join(":");
  if (kind === "action") {
    quietly(() => liveHook("action-gifts")?.select?.(id));
    await navigate("Actions and automation");
  } else if (kind === "sound") {
    quietly(() => liveHook("sound-gifts")?.select?.(id));
    await navigate("Sound effects");
  }
}

function onReportClick(event: Event): void {
  const button = (event.target as Element | null)?.closest<HTMLElement>("[data-gift-usage-edit]");
  const target = button?.getAttribute("data-gift-usage-edit");
  if (target) void editUse(target);
}

// The panel on Home; its report is drawn into `home-gift-usage` by `renderGiftHealth`.
export function giftHealthPanel(): TemplateResult {
  return html`<section class="panel gift-health">
    <header class="panel__header">
      <div>
        <h2>Gift trigger health</h2>
        <p class="muted">Only configured gifts previously listed and later absent after a verified refresh are flagged. Gifts seen LIVE are cleared.</p>
      </div>
      <button type="button" class="button secondary" id="refresh-gift-catalog"
        @click=${() => void refreshGiftCatalog(true)}>Refresh catalog</button>
    </header>
    <div id="home-gift-usage" @click=${onReportClick}></div>
    <p class="link-row">
      <a href="#actions" data-view="Actions and automation">Review actions</a>
      <a href="#sounds" data-view="Sound effects">Review sounds</a>
    </p>
  </section>`;
}

// Draws the report when the panel is on screen (at most once per frame).
export function renderGiftHealth(): void {
  drawNextFrame("gift-health", renderGiftHealthNow);
}

export function renderGiftHealthNow(): void {
  const body = document.getElementById("home-gift-usage");
  if (body) render(giftUsageReport(), body);
}

