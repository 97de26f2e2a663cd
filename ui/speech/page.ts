// The Text to speech page: who may be read, the voice, the spam rules, manual speech and the queue.
// Every change is stored at once; the page redraws in place (same generation), so a field keeps
// its focus.
import { html, nothing, type TemplateResult } from "lit-html";
import { live } from "lit-html/directives/live.js";
import { pageFooter, pageHeading } from "../shell/heading";
import { currentView, drawIfCurrent } from "../shell/navigation";
import { showToast } from "../shell/toast";
import { cutText } from "../shell/text";
import type { ViewContext } from "../shell/registry";
import { kPermissionGroups, setCommentType, setSpeechPermission, type CommentType, type PermissionGroup } from "./rules";
import {
  defaultTtsSettings,
  kMaxSavedMessages,
  kMaxSpecialUsers,
  kMaxWords,
  kUsernamePattern,
  saveMessages,
  saveTtsAccess,
  saveTtsSettings,
  savedMessages,
  ttsAccess,
  ttsSettings,
  type SpecialUser,
  type TtsAccess,
  type TtsSettings,
} from "./settings";
import { enqueueSpeech, pipeline, preloadSpeechModel, setQueueView, setSpeechStatus, speechStatus, stopAndClearSpeech } from "./speech";
import { kPreviewText } from "./pipeline";
import { MODEL_VOICE_IDS, PERSONAS, VOICES } from "./voices";
import "./speech.css";

export const kSpeechView = "Text to speech";
const kOpeningStatus =
  "33 Kokoro voices available. Preview clips play immediately; preparing Kokoro for live speech in the background.";
const kQueueFullPreview = "The speech queue is full; stop or wait for speech to finish.";

let generation = -1;
let messageBox = "";

function redraw(): void {
  if (currentView() === kSpeechView) drawIfCurrent(generation, speechPage());
}

// ---- Storing ------------------------------------------------------------------------------------

function storeAccess(change: (access: TtsAccess) => TtsAccess): void {
  try {
    saveTtsAccess(change(structuredClone(ttsAccess())));
  } catch {
    showToast("Text-to-speech permissions could not be saved.");
  }
  redraw();
}

function storeSettings(change: Partial<TtsSettings>): void {
  try {
    saveTtsSettings({ ...ttsSettings(), ...change });
  } catch {
    showToast("Speech settings could not be saved on this device.");
  }
  redraw();
}

function inputValue(event: Event): string {
  return (event.target as HTMLInputElement).value;
}

function checked(event: Event): boolean {
  return (event.target as HTMLInputElement).checked;
}

// A whole number within min..max typed into a field, else undefined.
function wholeNumber(text: string, min: number, max: number): number | undefined {
  const value = Number(text);
  return text.trim() !== "" && Number.isInteger(value) && value >= min && value <= max ? value : undefined;
}

// ---- Shared controls ----------------------------------------------------------------------------

function voiceOptions(selected: string): TemplateResult {
  const label = (id: string) => VOICES.find((voice) => voice.id === id)?.label ?? id;
  const option = (id: string, text = label(id)) => html`<option value=${id} ?selected=${id === selected}>${text}</option>`;
  const american = MODEL_VOICE_IDS.filter((id) => id.startsWith("a"));
  const british = MODEL_VOICE_IDS.filter((id) => id.startsWith("b") && !["bf_alice", "bm_daniel", "bm_fable"].includes(id));
  return html`<optgroup label="Featured voices">
      ${option("bf_alice")}${option("bm_daniel", "Daniel · Default · British English · male")}${option("bm_fable")}
    </optgroup>
    <optgroup label="Original blended voices">${PERSONAS.map((persona) => option(persona.id))}</optgroup>
    <optgroup label="American English">${american.map((id) => option(id))}</optgroup>
    <optgroup label="British English">${british.map((id) => option(id))}</optgroup>`;
}

function voiceControls(settings: TtsSettings, change: (next: Partial<TtsSettings>) => void): TemplateResult {
  const slider = (name: string, key: "rate" | "pitch" | "volume", max: number, step: number, shown: string) =>
    html`<label class="field tts-slider"
      ><span>${name} <output>${shown}</output></span>
      <input type="range" min=${key === "volume" ? 0 : 0.5} max=${max} step=${step} .value=${live(String(settings[key]))}
        @change=${(event: Event) => change({ [key]: Number(inputValue(event)) })}
    /></label>`;
  return html`<label class="field"
      ><span>Kokoro voice</span>
      <select aria-label="Kokoro voice" @change=${(event: Event) => change({ voiceURI: inputValue(event) })}>
        ${voiceOptions(settings.voiceURI)}
      </select></label
    >
    ${slider("Speed", "rate", 2, 0.1, `${settings.rate.toFixed(1)}×`)}
    ${slider("Pitch", "pitch", 2, 0.1, `${settings.pitch.toFixed(1)}×`)}
    ${slider("Volume", "volume", 1, 0.05, `${Math.round(settings.volume * 100)}%`)}`;
}

function checkbox(label: string, on: boolean, change: (on: boolean) => void, help?: string): TemplateResult {
  return html`<label class="check-row"
    ><input type="checkbox" .checked=${live(on)} @change=${(event: Event) => change(checked(event))} />
    <span>${label}${help ? html`<small class="field-help">${help}</small>` : nothing}</span></label
  >`;
}

// ---- Sections -----------------------------------------------------------------------------------

const kGroupTexts: Record<PermissionGroup, [string, string]> = {
  followers: ["Followers", "Viewers who follow you."],
  superFans: ["Super Fan / subscriber", "Viewers with a Super Fan badge or a subscription."],
  fanClub: ["Fan Club member level", "Fan Club members from a chosen level."],
  topViewers: ["Top viewers", "The most active viewers of this LIVE."],
  topLikers: ["Top likers", "The viewers who sent the most likes in this LIVE."],
  moderators: ["Moderators", "Your LIVE moderators."],
  allUsers: ["All users", "Everyone who comments."],
};

function setGroup(group: PermissionGroup, on: boolean): void {
  storeAccess((access) => ({ ...access, permissions: setSpeechPermission(access.permissions, group, on) }));
}

function topSelect(group: "topViewers" | "topLikers", count: number): TemplateResult {
  const key = group === "topViewers" ? "topViewerCount" : "topLikerCount";
  return html`<select
    aria-label=${group === "topViewers" ? "Top viewers count" : "Top likers count"}
    @change=${(event: Event) => storeAccess((access) => ({ ...access, [key]: Number(inputValue(event)) }))}
  >
    ${[1, 2, 3].map((n) => html`<option value=${n} ?selected=${n === count}>Top ${n}</option>`)}
  </select>`;
}

function fanClubPicker(level: number): TemplateResult {
  const set = (next: number) => storeAccess((access) => ({ ...access, fanClubLevel: Math.min(50, Math.max(1, next)) }));
  return html`<div class="tts-level">
      <input type="number" min="1" max="50" step="1" aria-label="Fan Club level" .value=${live(String(level))}
        @input=${(event: Event) => {
          const value = wholeNumber(inputValue(event), 1, 50);
          if (value !== undefined) set(value);
        }}
        @blur=${redraw} />
      <button type="button" aria-label="Raise level" @click=${() => set(level + 1)}>▲</button>
      <button type="button" aria-label="Lower level" @click=${() => set(level - 1)}>▼</button>
    </div>
    <p class="field-help">Level ${level} and higher qualify when TikTok includes Fan Club data with a comment.</p>`;
}

function permissionsSection(access: TtsAccess): TemplateResult {
  const p = access.permissions;
  const row = (group: PermissionGroup) => html`<div class="tts-permission">
    ${checkbox(kGroupTexts[group][0], p[group], (on) => setGroup(group, on), kGroupTexts[group][1])}
    ${group === "topViewers" ? topSelect(group, access.topViewerCount) : nothing}
    ${group === "topLikers" ? topSelect(group, access.topLikerCount) : nothing}
    ${group === "fanClub" && p.fanClub ? fanClubPicker(access.fanClubLevel) : nothing}
  </div>`;
  const order: PermissionGroup[] = ["followers", "superFans", "topViewers", "topLikers", "moderators", "allUsers", "fanClub"];
  return html`<section class="panel" aria-label="Viewer permissions">
    <h2>Viewer permissions</h2>
    ${order.filter((group) => kPermissionGroups.includes(group)).map(row)}
  </section>`;
}

function addSpecialUser(form: HTMLFormElement): void {
  const field = form.elements.namedItem("username") as HTMLInputElement;
  const name = field.value.trim().replace(/^@/, "");
  const users = ttsAccess().specialUsers;
  if (!kUsernamePattern.test(name)) return showToast("Enter a valid TikTok username (2–24 letters, numbers, dots or underscores).");
  if (users.some((user) => user.username.toLowerCase() === name.toLowerCase()))
    return showToast(`@${name} is already in Special users.`);
  if (users.length >= kMaxSpecialUsers) return;
  field.value = "";
  storeAccess((access) => ({ ...access, specialUsers: [...access.specialUsers, { username: name, enabled: true, ...defaultTtsSettings() }] }));
}

function changeSpecialUser(index: number, change: Partial<SpecialUser> | undefined): void {
  storeAccess((access) => {
    const users = [...access.specialUsers];
    if (change === undefined) users.splice(index, 1);
    else users[index] = { ...users[index]!, ...change };
    return { ...access, specialUsers: users };
  });
}

function specialUsersSection(access: TtsAccess): TemplateResult {
  const full = access.specialUsers.length >= kMaxSpecialUsers;
  return html`<section class="panel" aria-label="Special users">
    <h2>Special users</h2>
    <form class="tts-add-form" @submit=${(event: Event) => {
      event.preventDefault();
      addSpecialUser(event.target as HTMLFormElement);
    }}>
      <input name="username" maxlength="25" placeholder="TikTok username or @handle" aria-label="TikTok username or @handle" />
      <button type="submit" ?disabled=${full}>＋ Add user</button>
    </form>
    ${access.specialUsers.map(
      (user, index) => html`<div class="tts-special-user">
        ${checkbox(`@${user.username}`, user.enabled, (on) => changeSpecialUser(index, { enabled: on }))}
        <button type="button" aria-label=${`Remove @${user.username}`} @click=${() => changeSpecialUser(index, undefined)}>×</button>
        ${voiceControls(user, (change) => changeSpecialUser(index, change))}
        <button type="button" @click=${() =>
          showToast(enqueueSpeech(kPreviewText, user, undefined, undefined, true) ? `Preview queued for @${user.username}.` : kQueueFullPreview)}>
          Preview voice
        </button>
      </div>`,
    )}
  </section>`;
}

function commentTypesSection(access: TtsAccess): TemplateResult {
  const choices: [CommentType, string][] = [["all", "All Comments"], ["period", "Dot Prefix (.)"], ["slash", "Slash Prefix (/)"]];
  return html`<section class="panel" aria-label="Comment types">
    <h2>Comment types</h2>
    ${choices.map(
      ([type, label]) => html`<label class="check-row"
        ><input type="radio" name="tts-comment-type" .checked=${live(access.commentTypes[type])}
          @change=${(event: Event) => storeAccess((a) => ({ ...a, commentTypes: setCommentType(a.commentTypes, type, checked(event)) }))} />
        <span>${label}</span></label
      >`,
    )}
  </section>`;
}

// Inserts a placeholder at the cursor of `field` unless the text would pass its limit.
function insertPlaceholder(field: HTMLTextAreaElement | null, placeholder: string, store: (text: string) => void): void {
  if (!field) return;
  const start = field.selectionStart ?? field.value.length;
  const end = field.selectionEnd ?? start;
  const text = field.value.slice(0, start) + placeholder + field.value.slice(end);
  if (text.length > field.maxLength) return showToast("Make room in the message before adding this placeholder.");
  field.value = text;
  field.focus();
  field.setSelectionRange(start + placeholder.length, start + placeholder.length);
  store(text);
}

function storeTemplate(text: string): void {
  try {
    saveTtsAccess({ ...ttsAccess(), template: cutText(text, 300) });
  } catch {
    showToast("Text-to-speech permissions could not be saved.");
  }
}

function templateSection(access: TtsAccess): TemplateResult {
  return html`<section class="panel" aria-label="Message template">
    <h2>Message template</h2>
    <textarea id="tts-template" maxlength="300" aria-label="Message template" .value=${live(access.template)}
      @input=${(event: Event) => storeTemplate(inputValue(event))}></textarea>
    <div class="placeholder-buttons">
      ${["{nickname}", "{username}", "{content}"].map(
        (placeholder) => html`<button type="button" @mousedown=${(event: Event) => event.preventDefault()}
          @click=${() => insertPlaceholder(document.getElementById("tts-template") as HTMLTextAreaElement | null, placeholder, storeTemplate)}>
          ${placeholder}
        </button>`,
      )}
    </div>
  </section>`;
}

function setSpam(change: Partial<TtsAccess["spam"]>): void {
  storeAccess((access) => ({ ...access, spam: { ...access.spam, ...change } }));
}

function numberField(label: string, value: number, min: number, max: number, apply: (value: number) => void): TemplateResult {
  return html`<label class="field"
    ><span>${label}</span>
    <input type="number" min=${min} max=${max} step="1" .value=${live(String(value))}
      @change=${(event: Event) => {
        const next = wholeNumber(inputValue(event), min, max);
        if (next === undefined) redraw();
        else apply(next);
      }} /></label
  >`;
}

function setQueueLength(length: number): void {
  setSpam({ queueLength: length });
  // A shorter queue keeps its oldest waiting items.
  pipeline.cutQueue(length);
}

function wordList(title: string, key: "blockedWords" | "allowedWords", words: readonly string[]): TemplateResult {
  const add = (form: HTMLFormElement) => {
    const field = form.elements.namedItem("word") as HTMLInputElement;
    const word = field.value.trim().toLowerCase();
    if (!/[\p{L}\p{N}]/u.test(word) || words.includes(word) || words.length >= kMaxWords) return;
    field.value = "";
    setSpam({ [key]: [...words, word] });
  };
  return html`<div class="tts-word-list" aria-label=${title}>
    <h3>${title}</h3>
    <form @submit=${(event: Event) => {
      event.preventDefault();
      add(event.target as HTMLFormElement);
    }}>
      <input name="word" maxlength="60" aria-label=${`Add to ${title.toLowerCase()}`} />
      <button type="submit">Add</button>
    </form>
    <ul>
      ${words.map(
        (word) => html`<li>${word}<button type="button" aria-label=${`Remove ${word}`}
          @click=${() => setSpam({ [key]: words.filter((w) => w !== word) })}>×</button></li>`,
      )}
    </ul>
    <button type="button" ?disabled=${words.length === 0} @click=${() => setSpam({ [key]: [] })}>Clear list</button>
  </div>`;
}

function spamSection(access: TtsAccess): TemplateResult {
  const s = access.spam;
  const languages = [...new Set([s.filterLanguage, "en-US", "en-GB"])];
  return html`<section class="panel" aria-label="Spam protection">
    <h2>Spam protection</h2>
    ${numberField("Cooldown per user (seconds)", s.cooldownSeconds, 0, 3600, (v) => setSpam({ cooldownSeconds: v }))}
    ${numberField("Maximum waiting queue length", s.queueLength, 1, 100, setQueueLength)}
    ${numberField("Maximum comment length", s.maxCommentLength, 1, 500, (v) => setSpam({ maxCommentLength: v }))}
    <label class="field"
      ><span>Filter language</span>
      <select @change=${(event: Event) => setSpam({ filterLanguage: inputValue(event) })}>
        ${languages.map((language) => html`<option value=${language} ?selected=${language === s.filterLanguage}>${language}</option>`)}
      </select></label
    >
    ${checkbox("Filter repeated-letter spam", s.filterLetterSpam, (on) => setSpam({ filterLetterSpam: on }))}
    ${checkbox("Block @mentions", s.filterMentions, (on) => setSpam({ filterMentions: on }))}
    ${checkbox("Basic English profanity filter", s.profanityFilter, (on) => setSpam({ profanityFilter: on }))}
    ${checkbox("Block other alphabets", s.blockOtherAlphabets, (on) => setSpam({ blockOtherAlphabets: on }))}
    <p class="field-help">If the queue fills, newer comments replace the oldest waiting comment.</p>
    ${wordList("Blocked words", "blockedWords", s.blockedWords)} ${wordList("Allowed words", "allowedWords", s.allowedWords)}
  </section>`;
}

function previewSelectedVoice(): void {
  const text = messageBox.trim() === "" ? kPreviewText : messageBox;
  const queued = enqueueSpeech(text, ttsSettings(), undefined, undefined, true);
  showToast(queued ? "Voice preview added to the speech queue." : kQueueFullPreview);
}

function voiceSection(settings: TtsSettings): TemplateResult {
  return html`<section class="panel" aria-label="Default voice and speech">
    <h2>Default voice and speech</h2>
    ${voiceControls(settings, storeSettings)}
    <button type="button" id="tts-preview-voice" @click=${previewSelectedVoice}>▶ Preview selected voice</button>
    <p id="tts-voice-status" class="page-note" role="status" .textContent=${live(speechStatus())}></p>
  </section>`;
}

// ---- Manual speech and saved messages -------------------------------------------------------------

function speakNow(): void {
  if (messageBox.trim() === "") return showToast("Enter a message first.");
  stopAndClearSpeech();
  const stops = pipeline.stops();
  enqueueSpeech(messageBox, ttsSettings(), () => {
    if (pipeline.stops() === stops) setSpeechStatus("Speech finished.");
  });
  setSpeechStatus("Speaking now…");
}

function addToQueue(): void {
  if (messageBox.trim() === "") return showToast("Enter a message first.");
  showToast(enqueueSpeech(messageBox) ? "Added to the speech queue." : "The speech queue is full.");
}

function saveMessage(): void {
  if (messageBox.trim() === "") return showToast("Enter a message first.");
  const stored = [...savedMessages()];
  if (stored.length >= kMaxSavedMessages) return showToast("This profile already has 20 saved messages.");
  try {
    saveMessages([...stored, cutText(messageBox, 500)]);
    showToast("Message saved to this profile.");
  } catch {
    showToast("Message could not be saved on this device.");
  }
  redraw();
}

function removeMessage(index: number): void {
  try {
    saveMessages(savedMessages().filter((_, i) => i !== index));
  } catch {
    showToast("Saved message could not be removed.");
  }
  redraw();
}

function manualSection(): TemplateResult {
  const messages = savedMessages();
  return html`<details class="panel" aria-label="Manual speech and saved messages">
    <summary><h2>Manual speech and saved messages</h2></summary>
    <textarea id="tts-message" maxlength="500" aria-label="Message to speak" .value=${live(messageBox)}
      @input=${(event: Event) => (messageBox = inputValue(event))}></textarea>
    <div class="button-row">
      <button type="button" id="tts-speak-now" @click=${speakNow}>▶ Speak now</button>
      <button type="button" @click=${addToQueue}>＋ Add to queue</button>
      <button type="button" @click=${saveMessage}>Save message</button>
    </div>
    <h3>Saved messages <span>${messages.length} / ${kMaxSavedMessages}</span></h3>
    ${messages.length === 0
      ? html`<p class="page-note">Save a message here for this profile.</p>`
      : html`<ul class="tts-saved">
          ${messages.map(
            (message, index) => html`<li>
              <button type="button" class="tts-saved-text" @click=${() => {
                messageBox = message;
                redraw();
              }}>${message}</button>
              <button type="button" aria-label="Remove saved message" @click=${() => removeMessage(index)}>×</button>
            </li>`,
          )}
        </ul>`}
  </details>`;
}

// ---- The queue ------------------------------------------------------------------------------------

function queueSection(access: TtsAccess): TemplateResult {
  const waiting = pipeline.waiting();
  const dropped = pipeline.dropped();
  return html`<section class="panel" aria-label="Speech queue">
    <h2>Speech queue <span id="tts-queue-count">${waiting.length} / ${access.spam.queueLength}</span></h2>
    ${waiting.length === 0
      ? html`<p class="page-note">The queue is empty.</p>`
      : html`<ol class="tts-queue">${waiting.map((item) => html`<li>${item.text}</li>`)}</ol>`}
    ${dropped > 0
      ? html`<p class="page-note">${dropped} older ${dropped === 1 ? "comment" : "comments"} skipped while the queue was full.</p>`
      : nothing}
  </section>`;
}

// ---- The page -------------------------------------------------------------------------------------

function stopAndClear(): void {
  stopAndClearSpeech();
  setSpeechStatus("Speech stopped and queue cleared.");
}

function speechPage(): TemplateResult {
  const access = ttsAccess();
  return html`<div class="tts-page">${pageHeading({
      eyebrow: "TEXT TO SPEECH",
      title: "Text to speech",
      subhead: "Read eligible LIVE chat aloud with Kokoro neural voices running locally on this device. Settings are saved to this profile.",
      icon: "♪",
    })}
    <div class="button-row"><button type="button" class="button" id="tts-stop-clear" @click=${stopAndClear}>Stop and clear</button></div>
    ${permissionsSection(access)} ${specialUsersSection(access)} ${commentTypesSection(access)} ${templateSection(access)}
    ${spamSection(access)} ${voiceSection(ttsSettings())} ${manualSection()} ${queueSection(access)}
    ${pageFooter("LIVE chat speech is generated on this device and only begins after connection.", "KOKORO LOCAL SPEECH")}</div>`;
}

export function renderSpeechPage({ generation: rendered }: ViewContext): TemplateResult {
  generation = rendered;
  setQueueView(redraw);
  setSpeechStatus(kOpeningStatus);
  preloadSpeechModel();
  return speechPage();
}

// Leaving the page (another view rendered) ends its queue refreshes.
export function leaveSpeechPage(): void {
  setQueueView(undefined);
}
