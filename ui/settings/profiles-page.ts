// The Profiles page: one card per profile with its fields and actions.
import { html, type TemplateResult } from "lit-html";
import { live } from "lit-html/directives/live.js";
import { pageFooter, pageHeading } from "../shell/heading";
import { provider } from "../shell/registry";
import {
  canAddProfile,
  createProfile,
  deleteProfile,
  duplicateProfile,
  editProfile,
  setDefaultProfile,
  switchProfile,
  type ProfileEdit,
} from "./profiles";
import { activeProfile, kMaxProfiles, profileStore, type ProfileInfo } from "./store";

function avatar(profile: ProfileInfo): TemplateResult {
  return html`<span class="profile-avatar" data-profile-avatar=${profile.id}
    style="background: ${profile.color}30; color: ${profile.color}" .textContent=${live(profile.icon)}></span>`;
}

// After a field edit that was saved: the card's avatar and, for the active profile, the footer.
// Both texts are drawn as properties, so these writes leave the page able to draw them again.
function showEdited(profile: ProfileInfo): void {
  const shown = document.querySelector<HTMLElement>(`[data-profile-avatar="${profile.id}"]`);
  if (shown) {
    shown.textContent = profile.icon;
    shown.style.background = `${profile.color}30`;
    shown.style.color = profile.color;
  }
  const footer = document.getElementById("profiles-footer-name");
  if (footer && profile.id === profileStore().activeId) footer.textContent = profile.name || "LOCAL PROFILE";
}

function onEdit(profile: ProfileInfo, field: keyof ProfileEdit) {
  return (event: Event) => {
    const value = (event.target as HTMLInputElement).value;
    if (editProfile(profile.id, { [field]: value })) showEdited(profile);
  };
}

function card(profile: ProfileInfo, count: number): TemplateResult {
  const store = profileStore();
  const isActive = profile.id === store.activeId;
  const isDefault = profile.id === store.defaultId;
  const fileButtons = provider("profile-file-buttons");
  return html`<article class="profile-card ${isActive ? "is-current" : ""}" data-profile=${profile.id}>
    ${avatar(profile)}
    <div class="profile-card__fields">
      <label>Name <input type="text" maxlength="32" .value=${profile.name} @input=${onEdit(profile, "name")} /></label>
      <label>Icon <input type="text" maxlength="4" .value=${profile.icon} @input=${onEdit(profile, "icon")} /></label>
      <label>Colour <input type="color" .value=${profile.color} @input=${onEdit(profile, "color")} /></label>
    </div>
    <div class="profile-card__actions">
      ${isActive
        ? html`<span class="badge">CURRENT</span>`
        : html`<button type="button" class="button secondary" @click=${() => switchProfile(profile.id)}>Switch</button>`}
      ${isDefault
        ? html`<span class="badge">DEFAULT</span>`
        : html`<button type="button" class="button secondary" @click=${() => setDefaultProfile(profile.id)}>Set default</button>`}
      ${fileButtons ? fileButtons.card({ id: profile.id, name: profile.name }) : null}
      <button type="button" class="button secondary" ?disabled=${!canAddProfile()}
        @click=${() => duplicateProfile(profile.id)}>Duplicate</button>
      ${count >= 2
        ? html`<button type="button" class="button danger" @click=${() => deleteProfile(profile.id)}>Delete</button>`
        : null}
    </div>
  </article>`;
}

export function renderProfilesPage(): TemplateResult {
  const { profiles } = profileStore();
  const fileButtons = provider("profile-file-buttons");
  return html`${pageHeading({
      eyebrow: "LOCAL PROFILES",
      title: "Your stream setups.",
      subhead: "Each profile saves its own settings on this device. Sound files are shared; assignments stay separate.",
      icon: "▦",
    })}
    <section class="panel">
      <header class="panel__header">
        <div>
          <h2>Profiles</h2>
          <p class="muted">${profiles.length} / ${kMaxProfiles} · Private to this device</p>
        </div>
        <div class="panel__actions">
          ${fileButtons ? fileButtons.panel() : null}
          <button type="button" class="button primary" ?disabled=${!canAddProfile()} @click=${() => createProfile()}>
            ＋ New profile
          </button>
        </div>
      </header>
      <div class="profile-cards">${profiles.map((p) => card(p, profiles.length))}</div>
      <p class="page-note">
        Switching loads that profile’s username, event filter, sound assignments and volume, saved TTS
        messages, automation shortcuts and cooldowns, lighting, OBS address, overlays, and preferences.
        Global shortcuts can run while Gantrove is in the background. The default is used if the saved
        active profile is unavailable.
      </p>
    </section>
    ${pageFooter("Profile data stays on this computer.",
      html`<span id="profiles-footer-name" .textContent=${live(activeProfile().name || "LOCAL PROFILE")}></span>`)}`;
}
