// The sound step's dialog: pick a MyInstants sound, which "Done" keeps in the sound library and
// gives to the step.
import { html, nothing, render, type TemplateResult } from "lit-html";
import { showToast } from "../shell/toast";
import { cutText } from "../shell/text";
import { catalogId, catalogRow, kTabs, openMyInstants } from "./alert-dialog";
import { CatalogBrowser } from "./browse";
import type { MyInstantsSound } from "./commands";
import { addToLibrary, librarySound, saveLibrarySound } from "./library";
import type { LibrarySound } from "./library-types";

export function catalogLibrarySound(item: MyInstantsSound): LibrarySound {
  return {
    id: catalogId(item.id),
    name: cutText(item.title, 120),
    size: 0,
    duration: 0,
    favorite: false,
    event: "",
    source: "myinstants",
    audioUrl: item.mp3,
    pageUrl: item.url,
  };
}

// Opens the dialog for a step whose sound is `current`; `chosen` gets the library id on "Done".
export function openSoundDialog(current: string, chosen: (soundId: string) => void): void {
  const dialog = document.createElement("dialog");
  dialog.className = "app-dialog sound-dialog";
  const start = librarySound(current);
  const startsWith = start?.source === "myinstants" && start.audioUrl && start.pageUrl ? start : undefined;
  let picked: MyInstantsSound | undefined;
  let searchText = "";
  const browser = new CatalogBrowser(() => draw());
  const close = () => {
    if (dialog.open) dialog.close();
    dialog.remove();
  };
  const done = async () => {
    if (!picked) {
      if (startsWith) {
        chosen(startsWith.id);
        close();
      }
      return;
    }
    const record = catalogLibrarySound(picked);
    try {
      await saveLibrarySound(record);
    } catch {
      showToast("Could not save that MyInstants sound on this device.");
      return;
    }
    addToLibrary(record, false);
    chosen(record.id);
    close();
  };
  const emptyLine = (): string => {
    if (browser.loading) return "Loading MyInstants sounds…";
    if (browser.error) return browser.error;
    return browser.search || (browser.kind === "search" && searchText.trim()) ? "No MyInstants sounds match your search." : "No sounds loaded yet.";
  };
  function body(): TemplateResult {
    const title = picked?.title ?? startsWith?.name;
    return html`<header class="app-dialog__header"><h2>Choose a sound</h2>
        <button type="button" class="button secondary" aria-label="Close" @click=${close}>×</button></header>
      <p class="sound-attribution">Sounds from <a href="https://www.myinstants.com/" @click=${(e: Event) => { e.preventDefault(); openMyInstants(); }}>MyInstants</a>.</p>
      <div class="sound-tabs" role="tablist">${kTabs.map(([label, kind]) => html`<button type="button" role="tab"
        aria-selected=${browser.kind === kind} class="button secondary" @click=${() => void browser.choose(kind)}>${label}</button>`)}</div>
      <form class="sound-search" @submit=${(e: Event) => { e.preventDefault(); void browser.choose("search", searchText); }}>
        <input type="search" placeholder="Search MyInstants…" .value=${searchText}
          @input=${(e: Event) => { searchText = (e.target as HTMLInputElement).value; draw(); }} />
      </form>
      ${browser.items.length === 0 ? html`<p class="sound-empty">${emptyLine()}</p>` : html`<ul class="sound-list">${browser.items.map((item) =>
        catalogRow(item, picked?.id === item.id, () => { picked = item; draw(); }))}</ul>`}
      ${browser.more && browser.items.length > 0 ? html`<button type="button" class="button secondary" ?disabled=${browser.loading}
        @click=${() => void browser.load(false)}>${browser.loading ? "Loading…" : "Load more sounds"}</button>` : nothing}
      <footer class="app-dialog__footer">
        <button type="button" class="button secondary" @click=${close}>Cancel</button>
        <span>${title ?? "Choose a sound from MyInstants."}</span>
        <button type="button" class="button primary" ?disabled=${!title} @click=${() => void done()}>Done</button>
      </footer>`;
  }
  function draw(): void {
    render(body(), dialog);
  }
  dialog.addEventListener("cancel", (event) => {
    event.preventDefault();
    close();
  });
  document.body.append(dialog);
  dialog.showModal();
  draw();
  void browser.load(true);
}
