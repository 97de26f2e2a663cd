// The Home page: the LIVE summary, the saved handle, the setup cards, the recent activity, a tip
// and the gift trigger health panel.
import { html, render, type TemplateResult } from "lit-html";
import { live } from "lit-html/directives/live.js";
import { saveUsername, username as savedHandle } from "../settings/username";
import { pageFooter, pageHeading } from "../shell/heading";
import { drawIfCurrent, navigate } from "../shell/navigation";
import { usernameSaved, type ViewContext } from "../shell/registry";
import { showToast } from "../shell/toast";
import { giftHealthPanel, renderGiftHealth, renderGiftHealthNow } from "./gift-views";
import { eventHistory } from "./history";
import { liveHook } from "./hooks";
import { homeSummary, isConnected, kLiveView } from "./status";

function saveProfile(event: Event): void {
  event.preventDefault();
  const field = document.getElementById("username") as HTMLInputElement | null;
  let handle: string;
  try {
    handle = saveUsername(field?.value ?? "");
  } catch {
    showToast("TikTok username could not be saved on this device.");
    return;
  }
  if (field) field.value = handle;
  // The like-total look-up follows the saved handle, as after the Settings page saved it.
  usernameSaved.run();
  const note = document.getElementById("form-note");
  if (note) note.textContent = handle ? `Profile saved as @${handle}.` : "Enter a TikTok username to save your profile.";
}

// The three newest history entries.
export function refreshHomeActivity(): void {
  const body = document.getElementById("home-activity-body");
  if (!body) return;
  const newest = eventHistory().slice(0, 3);
  render(
    newest.length === 0
      ? html`<div class="event-empty"><strong>No events yet</strong><p class="muted">Open TikTok LIVE to preview test mode.</p></div>`
      : html`${newest.map(
          (entry) => html`<div class="home-activity-row">
            <strong>${entry.username}</strong><span class="event-tag event-${entry.type}">${entry.type}</span>
            <span class="muted">${entry.test ? "TEST" : "LIVE"}</span>
          </div>`,
        )}`,
    body,
  );
}

const kSetupCards = [
  { title: "Connect LIVE events", view: kLiveView, icon: "◉" },
  { title: "Make some noise", view: "Sound effects", icon: "♫" },
  { title: "Build an automation", view: "Actions and automation", icon: "⌘" },
];

// Each status change writes the LIVE summary straight into the banner, so it is drawn as a
// property (a text part there would lose its markers to that write and break the next draw).
function banner(): TemplateResult {
  return html`<section class="panel home-banner">
    <img src="/gantrove-circle.png" alt="" width="56" height="56" />
    <div class="home-banner__body">
      <p class="eyebrow">${isConnected() ? "LIVE CONNECTION READY" : "READY WHEN YOU ARE"}</p>
      <h2>Bring your stream to life.</h2>
      <p id="home-live-summary" .textContent=${live(homeSummary())}></p>
      <form id="profile-form" class="live-connect" @submit=${saveProfile}>
        <span class="input-prefix">
          <span aria-hidden="true">@</span>
          <input id="username" name="username" type="text" .value=${savedHandle()} placeholder="yourusername"
            maxlength="24" autocomplete="off" spellcheck="false" aria-label="TikTok username" />
        </span>
        <button type="submit" class="button primary">Save profile <span aria-hidden="true">→</span></button>
      </form>
      <p id="form-note" class="muted">Your username stays on this computer. No TikTok login is requested.</p>
    </div>
    <p class="home-banner__mark" aria-hidden="true">GANTROVE <span>LIVE</span></p>
  </section>`;
}

function homeTemplate(): TemplateResult {
  return html`<div class="page-heading-row">
      ${pageHeading({ eyebrow: "YOUR STREAM CONTROL ROOM", title: "Good to see you.", subhead: "Your stream tools, all in one place.", icon: "⌂" })}
      <button type="button" class="button primary" id="connect" @click=${() => void navigate(kLiveView)}>
        Connect to LIVE <span aria-hidden="true">▶</span>
      </button>
    </div>
    ${banner()}
    <section class="panel home-setup">
      <header class="panel__header">
        <div><h2>Your setup</h2><p class="muted">Everything you need for a smoother stream.</p></div>
        <span class="badge">1 / 4 ready</span>
      </header>
      <div class="home-cards">
        ${kSetupCards.map(
          (card) => html`<button type="button" class="home-card" data-view=${card.view}>
            <span aria-hidden="true">${card.icon}</span><strong>${card.title}</strong>
          </button>`,
        )}
      </div>
    </section>
    <section class="panel home-activity">
      <header class="panel__header">
        <div><h2>Recent activity</h2><p class="muted">Saved event history</p></div>
        <span class="badge">LOCAL FEED</span>
      </header>
      <div id="home-activity-body"></div>
    </section>
    <section class="panel home-tip">
      <p class="eyebrow">QUICK TIP</p>
      <h2>Make your first workflow</h2>
      <p class="muted">When events and sounds are connected, welcome every new follower with an alert.</p>
      <button type="button" class="button secondary" data-view="Actions and automation">
        Explore automations <span aria-hidden="true">→</span>
      </button>
    </section>
    ${giftHealthPanel()} ${pageFooter("Made for creators, built for your desktop.")}`;
}

export function renderHome({ generation }: ViewContext): void {
  if (!drawIfCurrent(generation, homeTemplate())) return;
  refreshHomeActivity();
  renderGiftHealthNow();
  // The panel names sounds from the library: start its load and draw again once it is in.
  const sounds = liveHook("sound-alerts");
  if (sounds && !sounds.libraryLoaded())
    sounds
      .loadLibrary()
      .catch(() => {})
      .then(renderGiftHealth);
}
