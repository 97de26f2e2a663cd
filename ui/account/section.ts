// The account section of the Settings page: the service check, then the sign-in view or the
// signed-in account with its profile, LIVE status, devices and access. After every wait the
// section makes sure it is still on the page it was drawn for; if not, it stops.
import { html, render, type TemplateResult } from "lit-html";
import { errorMessage } from "../host/bridge";
import { saveUsername, username } from "../settings/username";
import { confirmDialog } from "../shell/dialog";
import { currentGeneration, navigate } from "../shell/navigation";
import { usernameSaved } from "../shell/registry";
import { cutText } from "../shell/text";
import { showToast } from "../shell/toast";
import {
  account,
  checkAccountService,
  deleteAccount,
  fetchAccountDeviceId,
  fetchAccountProfile,
  fetchAccountUser,
  listLinkedDevices,
  saveAccountProfile,
  signOutAccount,
  unlinkDevice,
  updateAccountShortcut,
  type AccountLiveStatus,
  type AccountProfile,
  type AccountUser,
  type LinkedDevice,
} from "./account";
import { accountCredentials, kSessionEntry } from "./credentials";
import { openAccountPage, type AccountPageMode } from "./signin";

const kReasonChars = 180;

// Where the section draws and for which render of the Settings page; `run` is set when a run of
// the section starts.
interface Place {
  body: HTMLElement;
  generation: number;
  run?: number;
}

const drawn = new WeakSet<HTMLElement>();
// The latest run of the section in each container: an earlier run that is still waiting (a
// "Try again" or "Refresh" pressed twice) stops drawing.
const latestRun = new WeakMap<HTMLElement, number>();
let runs = 0;

function stillShown(place: Place): boolean {
  const current = place.run === undefined || latestRun.get(place.body) === place.run;
  return current && place.body.isConnected && currentGeneration() === place.generation;
}

function draw(place: Place, template: TemplateResult | string): void {
  if (!drawn.has(place.body)) {
    place.body.replaceChildren(); // the page's placeholder text
    drawn.add(place.body);
  }
  render(template, place.body);
}

// ---- Views ----------------------------------------------------------------------------------

function unreachablePanel(place: Place, reason: string): TemplateResult {
  return html`<div class="panel account-panel">
    <p class="eyebrow">ACCOUNT SERVICE</p>
    <h3>Couldn’t reach Gantrove accounts</h3>
    <p>${`The account request failed: ${cutText(reason, kReasonChars)}. Check your connection and try again.`}</p>
    <button type="button" class="button secondary" @click=${() => renderAccountSection(place)}>Try again</button>
  </div>`;
}

function loadFailedPanel(place: Place, reason: string): TemplateResult {
  return html`<div class="panel account-panel">
    <h3>Couldn’t load your account</h3>
    <p>${reason || "Check your connection and try again."}</p>
    <button type="button" class="button secondary" @click=${() => renderAccountSection(place)}>Try again</button>
  </div>`;
}

async function startSignIn(mode: AccountPageMode): Promise<void> {
  try {
    await openAccountPage(mode);
  } catch (error) {
    showToast(errorMessage(error) || "Could not open the account website.");
  }
}

function signInPanel(): TemplateResult {
  return html`<div class="account-grid">
    <div class="panel account-panel">
      <p class="eyebrow">SECURE ACCOUNT</p>
      <h3>Sign in through your browser</h3>
      <p>Account setup opens your default browser, then returns you to Gantrove after email verification.</p>
      <div class="panel__actions">
        <button type="button" class="button primary" @click=${() => startSignIn("signin")}>Sign in</button>
        <button type="button" class="button secondary" @click=${() => startSignIn("signup")}>Create account</button>
      </div>
    </div>
    <div class="panel account-panel">
      <span class="account-icon" aria-hidden="true">♙</span>
      <h3>What your account syncs</h3>
      <p class="muted">Your display name, TikTok username and linked devices are synced. Stream settings, sound files and event history stay on this device.</p>
    </div>
  </div>`;
}

export function liveLine(status: AccountLiveStatus): string {
  if (status.state === "connected") return `Connected to @${status.username}`;
  if (status.state === "connecting" || status.state === "reconnecting") return "Connecting to LIVE…";
  if (status.state === "error") return status.message;
  return "Not connected to a LIVE";
}

// A LIVE status change reported while the account view is shown rewrites its line.
export function showLiveStatus(status: AccountLiveStatus): void {
  account.live = { state: status.state, username: status.username, message: status.message };
  const line = document.querySelector(".account-live-line");
  if (line) line.textContent = liveLine(account.live);
}

function deviceRow(place: Place, device: LinkedDevice, thisDevice: string): TemplateResult {
  const current = device.id === thisDevice;
  return html`<li class="account-device">
    <span aria-hidden="true">▣</span>
    <span class="account-device__text">
      <strong>${device.label}</strong>
      ${current
        ? html`<span class="muted">This device</span> <span class="tag">CURRENT</span>`
        : html`<span class="muted">${`Last active ${new Date(device.last_seen * 1000).toLocaleString()}`}</span>`}
    </span>
    ${current ? null : html`<button type="button" class="button text" @click=${() => unlink(place, device.id)}>Remove</button>`}
  </li>`;
}

function details(place: Place, user: AccountUser, profile: AccountProfile, devices: LinkedDevice[], thisDevice: string): TemplateResult {
  const connected = account.live.state === "connected";
  return html`<div class="account-view">
    <div class="panel account-panel">
      <h3>Profile</h3>
      <p class="muted">These details follow your account to each linked device.</p>
      <form class="account-form" @submit=${(event: Event) => saveProfile(event, user)}>
        <label class="field"><span>Display name</span>
          <input name="display_name" type="text" required maxlength="80" .value=${profile.display_name} /></label>
        <label class="field"><span>TikTok username</span>
          <span aria-hidden="true">@</span>
          <input name="tiktok_username" type="text" maxlength="24" placeholder="yourusername" .value=${profile.tiktok_username} /></label>
        <button type="submit" class="button primary">Save profile</button>
      </form>
      <p class="eyebrow">TIKTOK LIVE STATUS</p>
      <p class="account-live-line" .textContent=${liveLine(account.live)}></p>
      <button type="button" class="button secondary" @click=${() => navigate("TikTok LIVE")}>${connected ? "Manage connection" : "Connect LIVE"}</button>
      <dl class="account-details">
        <div><dt>Email</dt><dd>${user.email}</dd></div>
        <div><dt>Account created</dt><dd>${new Date(user.created_at * 1000).toLocaleDateString()}</dd></div>
        <div><dt>User ID</dt><dd><code>${user.id}</code></dd></div>
      </dl>
    </div>
    <div class="panel account-panel">
      <p class="eyebrow">LINKED DEVICES</p>
      <div class="panel__header">
        <div><h3>Your devices</h3><p class="muted">Remove a device to unlink it from this account.</p></div>
        <button type="button" class="button secondary" @click=${() => renderAccountSection(place)}>Refresh</button>
      </div>
      ${devices.length === 0
        ? html`<p class="muted">No linked devices yet.</p>`
        : html`<ul class="account-devices">${devices.map((d) => deviceRow(place, d, thisDevice))}</ul>`}
    </div>
    <div class="panel account-panel">
      <p class="eyebrow">SECURITY</p>
      <h3>Account access</h3>
      <p>${`Signed in as ${user.email}. Session tokens are stored in the operating system’s credential store.`}</p>
      <div class="panel__actions">
        <button type="button" class="button secondary" @click=${() => signOut(place)}>Sign out</button>
        <button type="button" class="button danger" @click=${() => removeAccount(place)}>Delete account</button>
      </div>
    </div>
  </div>`;
}

// ---- Actions --------------------------------------------------------------------------------

function storeUsername(name: string): void {
  saveUsername(name);
  const field = document.getElementById("settings-username") as HTMLInputElement | null;
  if (field) field.value = name;
  usernameSaved.run();
}

async function saveProfile(event: Event, user: AccountUser): Promise<void> {
  event.preventDefault();
  const form = new FormData(event.currentTarget as HTMLFormElement);
  const displayName = String(form.get("display_name") ?? "").trim();
  const typed = String(form.get("tiktok_username") ?? "").trim();
  const name = typed.startsWith("@") ? typed.slice(1) : typed;
  try {
    await saveAccountProfile(displayName, name);
  } catch (error) {
    showToast(errorMessage(error) || "Could not save account profile.");
    return;
  }
  try {
    storeUsername(name);
  } catch {
    showToast("TikTok username could not be saved on this device.");
  }
  account.syncedName = name;
  updateAccountShortcut({ ...user, display_name: displayName });
  showToast("Account profile saved and synced.");
}

async function unlink(place: Place, id: string): Promise<void> {
  try {
    await unlinkDevice(id);
  } catch (error) {
    showToast(errorMessage(error) || "Could not remove this device.");
    return;
  }
  showToast("Device unlinked.");
  if (stillShown(place)) void renderAccountSection(place);
}

// The session goes whether or not the service heard the sign-out.
async function signOut(place: Place): Promise<void> {
  let failure: unknown;
  try {
    await signOutAccount();
  } catch (error) {
    failure = error;
  }
  try {
    await accountCredentials.remove(kSessionEntry);
  } catch (error) {
    failure ??= error;
  }
  if (failure !== undefined) {
    showToast(errorMessage(failure) || "Could not sign out.");
    return;
  }
  account.user = null;
  updateAccountShortcut(null);
  if (stillShown(place)) void renderAccountSection(place);
}

async function removeAccount(place: Place): Promise<void> {
  const confirmed = await confirmDialog(
    "Delete your Gantrove account and synced account data? This cannot be undone.",
    "Delete account",
    "Permanently delete account?",
  );
  if (!confirmed) return;
  try {
    await deleteAccount();
    await accountCredentials.remove(kSessionEntry);
  } catch (error) {
    showToast(errorMessage(error) || "Account deletion failed.");
    return;
  }
  account.user = null;
  updateAccountShortcut(null);
  showToast("Gantrove account deleted.");
  if (stillShown(place)) void renderAccountSection(place);
}

// Steps 4 and 5: the profile (syncing the TikTok user name one way or the other), this device's
// id and the linked devices. Null once the section is no longer shown.
async function loadAccount(place: Place, user: AccountUser) {
  let profile = await fetchAccountProfile();
  if (!stillShown(place)) return null;
  account.syncedName = profile.tiktok_username;
  if (profile.tiktok_username !== "") {
    storeUsername(profile.tiktok_username);
  } else if (username() !== "") {
    await saveAccountProfile(profile.display_name, username());
    if (!stillShown(place)) return null;
    profile = { ...profile, tiktok_username: username() };
    account.syncedName = username();
  }
  const thisDevice = await fetchAccountDeviceId();
  if (!stillShown(place)) return null;
  const devices = await listLinkedDevices();
  if (!stillShown(place)) return null;
  return { user, profile, devices, thisDevice };
}

export async function renderAccountSection(section: Place): Promise<void> {
  const place: Place = { body: section.body, generation: section.generation, run: ++runs };
  latestRun.set(place.body, place.run!);
  draw(place, "Loading account…");
  try {
    await checkAccountService();
  } catch (error) {
    if (stillShown(place)) draw(place, unreachablePanel(place, errorMessage(error)));
    return;
  }
  if (!stillShown(place)) return;
  try {
    const user = await fetchAccountUser();
    if (!stillShown(place)) return;
    if (!user) {
      draw(place, signInPanel());
      return;
    }
    const loaded = await loadAccount(place, user);
    if (!loaded) return;
    updateAccountShortcut({ ...user, display_name: loaded.profile.display_name });
    account.user = user;
    draw(place, details(place, user, loaded.profile, loaded.devices, loaded.thisDevice));
  } catch (error) {
    if (stillShown(place)) draw(place, loadFailedPanel(place, errorMessage(error)));
  }
}

// The Settings page's account section: its placeholder, then the section once the page is shown.
export const accountSection = {
  content: () => html`<div class="account-section">Loading account…</div>`,
  mounted: (generation: number) => {
    const body = document.querySelector<HTMLElement>("#settings-account-content .account-section");
    if (body) void renderAccountSection({ body, generation });
  },
};
