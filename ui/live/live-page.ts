// The TikTok LIVE page: the connection panel, and the event feed with its statistics, search,
// type filter, local test entries and clearing.
import { html, render, type TemplateResult } from "lit-html";
import { live } from "lit-html/directives/live.js";
import { repeat } from "lit-html/directives/repeat.js";
import { errorMessage, inHost, invoke } from "../host/bridge";
import { cleanUsername, username as savedHandle } from "../settings/username";
import { confirmDialog } from "../shell/dialog";
import { pageFooter, pageHeading } from "../shell/heading";
import { currentView, drawIfCurrent, renderView } from "../shell/navigation";
import type { ViewContext } from "../shell/registry";
import { cutText } from "../shell/text";
import { showToast } from "../shell/toast";
import { savedGifts } from "./gift-catalog";
import {
  addToHistory,
  clearHistory,
  eventHistory,
  filterHistory,
  historyStats,
  parseEventFilter,
  readEventFilter,
  saveEventFilter,
  type HistoryEntry,
} from "./history";
import { kEventTypes, kMaxGiftName, readLiveStatus, type LiveEventRecord, type LiveEventType } from "./record";
import { applyLiveStatus, formatCount, isConnected, isConnecting, kLiveView, liveStatus } from "./status";

// ---- Connecting -------------------------------------------------------------------------------

async function connect(event: Event): Promise<void> {
  event.preventDefault();
  const field = document.getElementById("live-username") as HTMLInputElement | null;
  const name = cleanUsername(field?.value ?? "");
  if (!inHost()) {
    showToast("Connect to LIVE from the Gantrove desktop app.");
    return;
  }
  try {
    const status = readLiveStatus(await invoke("live_connect", { username: name }));
    if (status) applyLiveStatus(status);
  } catch (error) {
    showToast(errorMessage(error));
  }
}

async function disconnect(): Promise<void> {
  try {
    const status = readLiveStatus(await invoke("live_disconnect"));
    if (status) applyLiveStatus(status);
  } catch (error) {
    showToast(errorMessage(error));
  }
}

function indicatorLabel(): string {
  return isConnected() ? "LIVE" : isConnecting() ? "CONNECTING" : "DISCONNECTED";
}

// A status change that keeps the state and the user writes the viewer count and the message
// straight into the page, so both are drawn as properties (a text part there would lose its
// markers to those writes and break the next draw).
function connectionPanel(): TemplateResult {
  const status = liveStatus();
  const body = isConnected()
    ? html`<dl class="live-account">
          <div><dt>Connected account</dt><dd>${`@${status.username}`}</dd></div>
          <div><dt>Current viewers</dt><dd id="live-viewer-count" .textContent=${live(formatCount(status.viewerCount))}></dd></div>
        </dl>
        <button type="button" class="button secondary" id="live-disconnect" @click=${disconnect}>Disconnect</button>`
    : html`<form id="live-connect-form" class="live-connect" @submit=${connect}>
        <label for="live-username">Public TikTok username</label>
        <span class="input-prefix">
          <span aria-hidden="true">@</span>
          <input id="live-username" name="live-username" type="text" .value=${savedHandle() || status.username}
            placeholder="yourusername" maxlength="24" required autocomplete="off" spellcheck="false" />
        </span>
        <button type="submit" class="button primary" ?disabled=${isConnecting()}>Connect</button>
      </form>`;
  return html`<section class="panel live-connection">
    <div class="live-indicator">
      <span class="live-dot ${status.state}" aria-hidden="true"></span>
      <strong>${indicatorLabel()}</strong>
      <span id="live-status-message" .textContent=${live(status.message)}></span>
    </div>
    ${body}
    <p class="page-note">Gantrove uses a public LIVE connection. No TikTok login or password is requested. Events and history stay on this device.</p>
  </section>`;
}

// ---- The feed ---------------------------------------------------------------------------------

const kTime = new Intl.DateTimeFormat(undefined, { dateStyle: "short", timeStyle: "short" });
// A row's time is formatted once: the list is drawn again many times a second while events arrive.
const shownTimes = new WeakMap<HistoryEntry, string>();

function formatTime(entry: HistoryEntry): string {
  let shown = shownTimes.get(entry);
  if (shown === undefined) {
    try {
      shown = kTime.format(entry.timestamp);
    } catch {
      shown = "";
    }
    shownTimes.set(entry, shown);
  }
  return shown;
}

function capitalised(type: string): string {
  return type.charAt(0).toUpperCase() + type.slice(1);
}

export function eventLine(entry: HistoryEntry): string {
  switch (entry.type) {
    case "gift":
      return `sent ${entry.giftName ?? "Gift"} × ${entry.quantity ?? 1}`;
    case "comment":
      return `commented: “${entry.message ?? ""}”`;
    case "like":
      return `sent ${entry.quantity ?? 1} likes`;
    case "join":
      return "joined the LIVE";
    case "follow":
      return "followed the creator";
    case "share":
      return "shared the LIVE";
    case "subscribe":
      return "subscribed";
  }
}

function eventRow(entry: HistoryEntry): TemplateResult {
  return html`<article class="event-row">
    <span class="event-tag event-${entry.type}">${entry.type}</span>
    <strong class="event-row__name">${entry.username}</strong>
    <span class="event-row__line">${eventLine(entry)}</span>
    <time class="muted">${formatTime(entry)}</time>
    <span class="event-row__source">${entry.test ? "TEST" : "LIVE"}</span>
  </article>`;
}

function emptyList(title: string, line: string): TemplateResult {
  return html`<div class="event-empty"><strong>${title}</strong><p class="muted">${line}</p></div>`;
}

function statsTemplate(): TemplateResult {
  const stats = historyStats(eventHistory());
  const stat = (id: string, value: number, caption: string) =>
    html`<div class="event-stat"><strong id=${id}>${formatCount(value)}</strong><span class="muted">${caption}</span></div>`;
  return html`${stat("event-total", stats.total, "Saves the last 200 events. New events replace the oldest.")}
    ${stat("event-follows", stats.follows, "Follows")} ${stat("event-gifts", stats.gifts, "Gift events")}
    ${stat("event-likes", stats.likes, "Likes")}`;
}

function listTemplate(): TemplateResult {
  const entries = eventHistory();
  if (entries.length === 0) return emptyList("No events yet", "Add a test event to preview the feed.");
  const search = (document.getElementById("event-search") as HTMLInputElement | null)?.value ?? "";
  const filter = parseEventFilter((document.getElementById("event-filter") as HTMLSelectElement | null)?.value ?? "all");
  const shown = filterHistory(entries, filter, search);
  if (shown.length === 0) return emptyList("No matching events", "Try another search or filter.");
  // Rows are keyed by the entry object: two entries may share an id.
  return html`${repeat(shown, (entry) => entry, eventRow)}`;
}

// Redraws the statistics and the list in place: the search box keeps its text and focus.
export function refreshEventFeed(): void {
  const stats = document.getElementById("event-stats");
  const list = document.getElementById("event-list");
  if (stats) render(statsTemplate(), stats);
  if (list) render(listTemplate(), list);
}

function onFilter(event: Event): void {
  saveEventFilter(parseEventFilter((event.target as HTMLSelectElement).value));
  refreshEventFeed();
}

function pick<T>(items: readonly T[]): T {
  return items[Math.floor(Math.random() * items.length)]!;
}

function between(min: number, max: number): number {
  return min + Math.floor(Math.random() * (max - min + 1));
}

// A local entry for the connected account that no hand-off sees.
export function testEntry(): LiveEventRecord {
  const status = liveStatus();
  const gifts = savedGifts();
  const type: LiveEventType = pick(kEventTypes.filter((t) => t !== "gift" || gifts.length > 0));
  const handle = status.username.toLowerCase();
  const lender = eventHistory().find((e) => !e.test && e.username.toLowerCase() === handle);
  const nickname = typeof lender?.nickname === "string" ? lender.nickname.trim() : "";
  const now = Date.now();
  const entry: LiveEventRecord = {
    id: `${now}-${Math.random().toString(36).slice(2) || "0"}`,
    type,
    username: status.username,
    nickname: nickname || status.username,
    timestamp: now,
    test: true,
  };
  if (typeof lender?.avatarUrl === "string") entry.avatarUrl = lender.avatarUrl;
  if (type === "comment") entry.message = "Love the stream!";
  if (type === "like") entry.quantity = between(1, 100);
  if (type === "gift") {
    const gift = pick(gifts);
    Object.assign(entry, { giftId: gift.id, giftName: cutText(gift.name, kMaxGiftName), quantity: between(1, 5) });
  }
  return entry;
}

function redrawLivePage(): void {
  if (currentView() === kLiveView) renderView(kLiveView);
}

function addTestEvent(): void {
  const status = liveStatus();
  if (!isConnected() || status.username === "") {
    showToast("Connect the TikTok LIVE account before creating an account-based test event.");
    return;
  }
  const saved = addToHistory(testEntry());
  redrawLivePage();
  // A failed save has shown its own sentence; it is not covered by a success line.
  if (saved) showToast("Local test event added; actions, sounds, and overlays were not triggered.");
}

async function clearEvents(): Promise<void> {
  if (eventHistory().length === 0) return;
  if (!(await confirmDialog("Clear the saved event history?", "Clear history", "Clear event history?"))) return;
  const saved = clearHistory();
  redrawLivePage();
  if (saved) showToast("Event history cleared.");
}

function feedTemplate(): TemplateResult {
  const connected = isConnected();
  const filter = readEventFilter();
  return html`<section class="panel event-feed">
    <header class="panel__header">
      <div>
        <h2>Live event feed</h2>
        <p class="muted">New events appear here while TikTok LIVE is connected. Saved history stays on this device.</p>
        <p class="muted">Test entries stay local and do not run actions, sounds, or overlays.</p>
      </div>
      <div class="event-feed__add">
        <button type="button" class="button secondary" id="add-test-event" ?disabled=${!connected}
          title=${connected ? "" : "Connect TikTok LIVE first."} @click=${addTestEvent}>＋ Add test event</button>
        ${connected ? null : html`<small class="muted">Connect TikTok LIVE first.</small>`}
      </div>
    </header>
    <div class="event-stats" id="event-stats"></div>
    <div class="event-toolbar">
      <label>Search history
        <input type="search" id="event-search" placeholder="Search names or messages" @input=${refreshEventFeed} />
      </label>
      <label>Type
        <select id="event-filter" @change=${onFilter}>
          <option value="all" ?selected=${filter === "all"}>All events</option>
          ${kEventTypes.map((type) => html`<option value=${type} ?selected=${filter === type}>${capitalised(type)}</option>`)}
        </select>
      </label>
      <button type="button" class="button text" id="clear-events" @click=${clearEvents}>Clear history</button>
    </div>
    <div class="event-list" id="event-list"></div>
    ${pageFooter("Event history is stored locally on this device.", connected ? "LIVE + TEST EVENTS" : "TEST MODE")}
  </section>`;
}

export function renderLivePage({ generation }: ViewContext): void {
  const drawn = drawIfCurrent(
    generation,
    html`${pageHeading({
        eyebrow: "LIVE CONTROL ROOM",
        title: "TikTok LIVE.",
        subhead: "Connect without your TikTok password and follow events as they arrive.",
        icon: "◉",
      })}
      ${connectionPanel()} ${feedTemplate()}`,
  );
  if (drawn) refreshEventFeed();
}
