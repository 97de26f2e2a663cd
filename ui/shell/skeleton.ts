// The window skeleton: sidebar, top bar, page element, toast and the hidden update prompt. Built
// once per window into the application root; pages are drawn into `page` afterwards.
import { html, render } from "lit-html";
import { kSidebar, kSuggestions } from "./views";

function navigation() {
  const groups = [...new Set(kSidebar.map((view) => view.group))];
  return groups.map(
    (group) => html`<p class="nav-group">${group}</p>
      ${kSidebar
        .filter((view) => view.group === group)
        .map(
          (view) => html`<button type="button" class="nav-item ${view.name === "Home" ? "active" : ""}"
            data-view=${view.name} aria-current=${view.name === "Home" ? "page" : "false"}>
            <span class="nav-item__icon" aria-hidden="true">${view.icon}</span>
            <span class="nav-item__name">${view.name}</span>
            ${view.name === "TikTok LIVE" ? html`<span class="nav-count" id="event-count">0</span>` : null}
          </button>`,
        )}`,
  );
}

const sidebar = () => html`<aside class="sidebar" id="sidebar">
  <a class="brand" href="#overview" data-view="" aria-label="Gantrove home">
    <img src="/gantrove-circle.png" alt="" width="36" height="36" />
    <span class="brand__name">Gantrove</span>
  </a>
  <p class="workspace-label">GANTROVE</p>
  <details class="nav-menu" id="nav-menu" open>
    <summary>☰ Menu</summary>
    <nav aria-label="Main navigation">${navigation()}</nav>
  </details>
  <button type="button" class="profile-button" data-view="Profiles">
    <span class="profile-avatar" id="active-profile-icon">GV</span>
    <span class="profile-button__text">
      <span class="profile-button__name" id="active-profile-name">Local setup</span>
      <span class="profile-button__line">Saved on this device · v<span id="app-version">${__GANTROVE_BUILD__.version}</span></span>
    </span>
    <span aria-hidden="true">···</span>
  </button>
</aside>`;

const topBar = () => html`<header class="top-bar">
  <p class="breadcrumb"><span class="breadcrumb__root">Workspace <span aria-hidden="true">/</span></span> <span id="crumb">Home</span></p>
  <div class="top-bar__tools">
    <span class="badge">Runs on this device</span>
    <input id="app-search" type="search" list="app-search-suggestions"
      placeholder="Search settings and features" aria-label="Search settings and features" />
    <datalist id="app-search-suggestions">${kSuggestions.map((s) => html`<option value=${s}></option>`)}</datalist>
    <button type="button" class="live-button live-status-shortcut" data-view="TikTok LIVE" aria-label="TikTok LIVE: not connected">
      <span id="top-live-status" class="live-button__line">Not connected</span>
      <span id="top-live-detail" class="live-button__line muted">TikTok LIVE</span>
    </button>
    <button type="button" class="account-button" data-view="Account">
      <span class="account-avatar" id="account-shortcut-avatar">♙</span>
      <span class="account-button__text">
        <span id="account-shortcut-name" class="account-button__line">Account</span>
        <span id="account-shortcut-email" class="account-button__line muted">Sign in</span>
      </span>
    </button>
  </div>
</header>`;

const updateGate = () => html`<section class="update-gate" id="update-gate" role="dialog" aria-modal="true"
  aria-labelledby="update-title" aria-describedby="update-description" hidden>
  <div class="update-gate__card">
    <p class="eyebrow">GANTROVE UPDATE</p>
    <h2 id="update-title"></h2>
    <p id="update-description"></p>
    <pre class="update-notes" id="update-notes"></pre>
    <div class="update-progress" id="update-progress-wrap" hidden>
      <progress id="update-progress" max="100" value="0"></progress>
      <p id="update-progress-label">Preparing download…</p>
    </div>
    <p class="update-error" id="update-error" role="alert"></p>
    <div class="update-gate__buttons">
      <button type="button" class="button primary" id="update-action">Update now</button>
      <button type="button" class="button secondary" id="update-continue">Continue to Gantrove</button>
      <button type="button" class="button text" id="update-exit">Exit app</button>
    </div>
  </div>
</section>`;

export function buildSkeleton(root: HTMLElement): void {
  render(
    html`${sidebar()}
      <div class="main-area" id="main-area">
        ${topBar()}
        <main class="page" id="page" tabindex="-1"></main>
      </div>
      <p class="toast" id="toast" role="status" aria-live="polite"></p>
      ${updateGate()}`,
    root,
  );
}
