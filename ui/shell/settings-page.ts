// The Settings page: appearance, the account section, the about row, the TikTok user name and
// profile files. Every row carries its search words; the page's search field hides the others.
import { html, nothing, type TemplateResult } from "lit-html";
import { saveUsername, username } from "../settings/username";
import { pageFooter, pageHeading } from "./heading";
import {
  defaultInterfaceColours,
  kInterfaceColours,
  preferences,
  savePreferences,
  type InterfaceColour,
} from "./preferences";
import { settingsSection, usernameSaved, type ViewContext } from "./registry";
import { showToast } from "./toast";

// Hides every searchable row whose words do not contain the trimmed, lower-cased text.
export function applySettingsFilter(text: string): void {
  const q = text.trim().toLowerCase();
  for (const row of document.querySelectorAll<HTMLElement>("#page [data-search]"))
    row.hidden = !(row.dataset.search ?? "").includes(q);
}

function row(search: string, title: string, description: string, control: TemplateResult | string, id?: string): TemplateResult {
  return html`<section class="settings-row" data-search=${search} id=${id ?? nothing}>
    <div class="settings-row__text">
      <h2>${title}</h2>
      ${description ? html`<p class="muted">${description}</p>` : nothing}
    </div>
    <div class="settings-row__control">${control}</div>
  </section>`;
}

function setTheme(event: Event): void {
  preferences().theme = (event.target as HTMLSelectElement).value === "light" ? "light" : "dark";
  savePreferences();
}

function setAccent(event: Event): void {
  preferences().accent = (event.target as HTMLInputElement).value;
  savePreferences();
}

function setColour(key: InterfaceColour) {
  return (event: Event) => {
    preferences().interfaceColors[key] = (event.target as HTMLInputElement).value;
    savePreferences();
  };
}

function resetColours(): void {
  preferences().interfaceColors = defaultInterfaceColours();
  for (const { key } of kInterfaceColours) {
    const picker = document.querySelector<HTMLInputElement>(`[data-ui-colour="${key}"]`);
    if (picker) picker.value = preferences().interfaceColors[key];
  }
  savePreferences();
}

function saveUsernameField(): void {
  const field = document.getElementById("settings-username") as HTMLInputElement | null;
  let name: string;
  try {
    name = saveUsername(field?.value ?? "");
  } catch {
    showToast("TikTok username could not be saved on this device.");
    return;
  }
  if (field) field.value = name;
  usernameSaved.run();
  showToast(name ? `Profile saved as @${name}.` : "TikTok username cleared.");
}

function aboutRow(): TemplateResult {
  const { support, community } = __GANTROVE_BUILD__;
  return html`<p>Gantrove is published and working. Ideas, bug reports and feature requests help shape what comes next.</p>
    ${community.length
      ? html`<p class="link-row">${community.map(
          (link) => html`<a href=${link.url} data-open-social rel="noopener noreferrer">${link.label}</a>`,
        )}</p>`
      : nothing}
    ${support ? html`<p><a href=${`mailto:${support}`}>${support}</a></p>` : nothing}`;
}

// Scrolls the page until the account section stands at its top. The rows below the section are
// often shorter than the page, so the page's end first gets the room the section needs.
export function scrollToAccountSection(): void {
  const page = document.getElementById("page");
  const section = document.getElementById("settings-account-section");
  const room = document.getElementById("settings-end-room");
  if (!page || !section) return;
  if (room) {
    room.style.height = "0";
    const top = section.getBoundingClientRect().top - page.getBoundingClientRect().top - page.clientTop + page.scrollTop;
    // Twice: the first room may change how the margins at the page's end collapse.
    for (let pass = 0; pass < 2; pass++) {
      const short = top - (page.scrollHeight - page.clientHeight);
      if (short <= 0) break;
      room.style.height = `${room.offsetHeight + Math.ceil(short)}px`;
    }
  }
  section.scrollIntoView({ behavior: "smooth", block: "start" });
}

// A section another feature fills, framed by this page; left out while nobody fills it.
function featureRow(
  name: "account" | "profile-files",
  generation: number,
  frame: (content: TemplateResult | string) => TemplateResult,
  initial = "",
) {
  const section = settingsSection(name);
  if (!section) return nothing;
  return frame(section.content ? section.content(generation) : initial);
}

export function renderSettingsPage({ generation }: ViewContext): TemplateResult {
  const prefs = preferences();
  queueMicrotask(() => {
    settingsSection("account")?.mounted?.(generation);
    settingsSection("profile-files")?.mounted?.(generation);
  });
  return html`${pageHeading({
      eyebrow: "PREFERENCES",
      title: "Settings",
      subhead: "Appearance, account access, and profile files. Changes save on this device.",
      icon: "⚙",
    })}
    <label class="settings-search">
      <span>Find a setting</span>
      <input id="settings-search" type="search" placeholder="Search preferences…"
        @input=${(event: Event) => applySettingsFilter((event.target as HTMLInputElement).value)} />
    </label>
    ${row("theme appearance dark light", "Appearance", "Choose a dark or light workspace.",
      html`<select aria-label="Appearance" @change=${setTheme}>
        <option value="dark" ?selected=${prefs.theme === "dark"}>Dark</option>
        <option value="light" ?selected=${prefs.theme === "light"}>Light</option>
      </select>`)}
    ${row("accent colour color appearance", "Accent colour", "Set the colour used for highlights and controls.",
      html`<input type="color" aria-label="Accent colour" .value=${prefs.accent} @change=${setAccent} />`)}
    ${row("text colour color panel outline border secondary accent", "Interface colours",
      "Choose text, panel, outline, and secondary accent colours.",
      html`<div class="colour-grid">
          ${kInterfaceColours.map(({ key, label }) => html`<label>${label}
            <input type="color" data-ui-colour=${key} .value=${prefs.interfaceColors[key]} @change=${setColour(key)} />
          </label>`)}
        </div>
        <button type="button" class="button secondary" @click=${resetColours}>Reset colours</button>`)}
    ${featureRow("account", generation, (content) =>
      row("account login sign in email user id username linked devices security", "Account", "",
        html`<div id="settings-account-content">${content}</div>`, "settings-account-section"), "Loading account…")}
    ${row("about published feedback support bugs errors report feature request improvement",
      "Published and working", "", aboutRow())}
    ${row("tiktok username profile", "TikTok username", "Saved locally. Gantrove never asks for your TikTok password.",
      html`<form class="username-form" @submit=${(event: Event) => { event.preventDefault(); saveUsernameField(); }}>
        <span aria-hidden="true">@</span>
        <input id="settings-username" type="text" maxlength="24" placeholder="yourusername"
          aria-label="TikTok username" .value=${username()} />
        <button type="submit" class="button primary">Save</button>
      </form>`)}
    ${featureRow("profile-files", generation, (content) =>
      row("import export configuration profile backup", "Profile files",
        "Move profiles between devices. Sound files stay on this device; exports include references only.", content))}
    ${pageFooter("Preferences stay on this computer.")}
    <div id="settings-end-room" aria-hidden="true"></div>`;
}
