// The Games page of the main window: choose a game, edit its title, triggers and options or gift
// rules, see the eligible players, test-spin it and open its window. Every change is saved at
// once; LIVE events spin the game shown while this page is the one on screen.
import { html, render, type TemplateResult } from "lit-html";
import { keyed } from "lit-html/directives/keyed.js";
import { inHost, listen } from "../host/bridge";
import { pageFooter, pageHeading } from "../shell/heading";
import { currentView, drawIfCurrent } from "../shell/navigation";
import type { ViewContext } from "../shell/registry";
import { cutText } from "../shell/text";
import { handleGameEvent, kGameEvent, type GameView } from "./events";
import { openGameWindow } from "./open";
import {
  defaultGameSettings,
  kDefaultTitles,
  kMaxCoins,
  kMaxLabel,
  kMaxOptions,
  kMaxOptionText,
  kMaxRules,
  kMaxTitle,
  kMaxWeight,
  kPalette,
  loadGamePlayers,
  loadGameSettings,
  newId,
  saveGamePlayers,
  saveGameSettings,
  type GameEvent,
  type GameGiftRule,
  type GameKind,
  type GamePlayers,
  type GameSettings,
  type GameTriggers,
  type RuleAction,
  type WheelOption,
} from "./settings";
import { drawNameWheel, kDefaultSpinDeps, Spinner } from "./spin";
import { namesStage, resultLine, stageIn, wheelStage } from "./stage";

export const kGamesView = "Games";
const kPreviewLine = "Select a game to preview.";
const kShownPlayers = 30;

const kGames: readonly { kind: GameKind; number: string; name: string; line: string; tag: string; heading: string }[] = [
  { kind: "wheel", number: "01", name: "Event wheel", line: "Horizontal weighted selection", tag: "EVENT WHEEL", heading: "Custom event wheel" },
  { kind: "names", number: "02", name: "Name spinner", line: "Traditional LIVE player wheel", tag: "NAME SPINNER", heading: "LIVE name spinner" },
];

const kActionNames: readonly [RuleAction, string][] = [
  ["collect", "Add sender as a player"],
  ["spin", "Spin for current players"],
  ["collect-spin", "Add sender and spin"],
];

// The page's state for this run: what it shows and the settings its editor changes.
const state = {
  settings: defaultGameSettings(),
  selected: "wheel" as GameKind,
  generation: -1,
  redraws: 0,
  listening: false,
};

const view: GameView = {
  shown: "wheel",
  players: new Map(),
  spinner: new Spinner(kDefaultSpinDeps),
  stage: () => stageIn(document.getElementById("page") ?? document),
  playersChanged: () => showPlayers(),
};

function save(): void {
  saveGameSettings(state.settings);
}

// ---- Cleaning what the editor's fields hold --------------------------------------------------

export function digitsOnly(text: string): string {
  return text.replace(/[^0-9]/g, "").slice(0, 20);
}

// A whole number clamped to min..max; `fallback` when the text is not a number.
export function wholeIn(text: string, min: number, max: number, fallback: number): number {
  const n = Number(text);
  if (text.trim() === "" || !Number.isFinite(n)) return fallback;
  return Math.min(max, Math.max(min, Math.floor(n)));
}

function field(event: Event): HTMLInputElement {
  return event.currentTarget as HTMLInputElement;
}

// Writes the cleaned value back into the field and saves.
function cleaned<T extends string | number>(event: Event, clean: (text: string) => T, store: (value: T) => void): void {
  const input = field(event);
  const value = clean(input.value);
  input.value = String(value);
  store(value);
  save();
}

const giftIdField = (value: string, store: (id: string) => void, label: string) =>
  html`<input type="text" inputmode="numeric" maxlength="20" aria-label=${label} .value=${value}
    @input=${(e: Event) => cleaned(e, digitsOnly, store)} />`;

const coinsField = (value: number, store: (coins: number) => void, label: string) =>
  html`<input type="number" min="0" max=${kMaxCoins} step="1" aria-label=${label} .value=${String(value)}
    @change=${(e: Event) => cleaned(e, (t) => wholeIn(t, 0, kMaxCoins, 0), store)} />`;

// ---- The editor -------------------------------------------------------------------------------

function triggersGroup(kind: GameKind, triggers: GameTriggers): TemplateResult {
  const check = (key: "follow" | "giftAny") => (e: Event) => {
    triggers[key] = field(e).checked;
    save();
  };
  return html`<fieldset class="games-triggers">
    <legend>Automatic triggers</legend>
    <label class="check-row"><input type="checkbox" .checked=${triggers.follow} @change=${check("follow")} /> Someone follows</label>
    <label class="check-row"><input type="checkbox" .checked=${triggers.giftAny} @change=${check("giftAny")} /> Any gift</label>
    <label class="field"><span>Specific gift ID</span>${giftIdField(triggers.giftId, (id) => (triggers.giftId = id), "Specific gift ID")}</label>
    <label class="field"><span>Gift value minimum</span>
      ${coinsField(triggers.minGiftCoins, (c) => (triggers.minGiftCoins = c), "Gift value minimum")} <span>coins</span></label>
    <p class="muted">${kind === "wheel"
      ? "The trigger starts the option wheel and shows the LIVE nickname."
      : "Matching events add a player, then choose a winner from the eligible LIVE users."}</p>
  </fieldset>`;
}

function optionRow(option: WheelOption): TemplateResult {
  const setText = (e: Event) => {
    const input = field(e);
    option.text = cutText(input.value.trim(), kMaxOptionText) || "Option";
    input.value = option.text;
    input.closest(".games-row")?.querySelector("[data-remove]")?.setAttribute("aria-label", `Remove ${option.text}`);
    save();
  };
  const setColour = (e: Event) => {
    option.color = field(e).value;
    save();
  };
  return html`<div class="games-row">
    <input type="text" maxlength=${kMaxOptionText} aria-label="Option text" .value=${option.text} @change=${setText} />
    <input type="color" aria-label="Option colour" .value=${option.color} @input=${setColour} />
    <span aria-hidden="true">×</span>
    <input type="number" min="1" max=${kMaxWeight} step="1" aria-label="Option weight" .value=${String(option.weight)}
      @change=${(e: Event) => cleaned(e, (t) => wholeIn(t, 1, kMaxWeight, 1), (w) => (option.weight = w))} />
    <button type="button" class="button text" data-remove aria-label=${`Remove ${option.text}`}
      @click=${() => removeOption(option)}>Remove</button>
  </div>`;
}

function removeOption(option: WheelOption): void {
  const options = state.settings.wheel.options;
  if (options.length <= 1) return;
  options.splice(options.indexOf(option), 1);
  save();
  redraw();
}

function addOption(): void {
  const options = state.settings.wheel.options;
  if (options.length >= kMaxOptions) return;
  options.push({ id: newId(), text: "New option", color: kPalette[options.length % kPalette.length]!, weight: 1 });
  save();
  redraw();
}

function wheelEditor(): TemplateResult {
  return html`<section class="games-section">
    <div class="panel__header">
      <div><h3>Wheel options</h3><p class="muted">Weight controls how often an option appears.</p></div>
      <button type="button" class="button secondary" @click=${addOption}>＋ Add option</button>
    </div>
    ${state.settings.wheel.options.map(optionRow)}
  </section>`;
}

function ruleRow(rule: GameGiftRule): TemplateResult {
  const setLabel = (e: Event) => {
    const input = field(e);
    rule.label = cutText(input.value.trim(), kMaxLabel) || "Gift rule";
    input.value = rule.label;
    save();
  };
  const setAction = (e: Event) => {
    rule.action = (e.currentTarget as HTMLSelectElement).value as RuleAction;
    save();
  };
  return html`<div class="games-row">
    <label class="field"><span>Gift ID</span>${giftIdField(rule.giftId, (id) => (rule.giftId = id), "Gift ID")}</label>
    <label class="field"><span>Minimum coins</span>${coinsField(rule.minGiftCoins, (c) => (rule.minGiftCoins = c), "Minimum gift coins")}</label>
    <label class="field"><span>Action</span>
      <select @change=${setAction}>
        ${kActionNames.map(([value, name]) => html`<option value=${value} ?selected=${rule.action === value}>${name}</option>`)}
      </select></label>
    <label class="field"><span>Announcement</span>
      <input type="text" maxlength=${kMaxLabel} aria-label="Gift rule announcement" .value=${rule.label} @change=${setLabel} /></label>
    <button type="button" class="button text" aria-label="Remove gift rule" @click=${() => removeRule(rule)}>Remove</button>
  </div>`;
}

function removeRule(rule: GameGiftRule): void {
  const rules = state.settings.names.giftRules;
  rules.splice(rules.indexOf(rule), 1);
  save();
  redraw();
}

function addRule(): void {
  const rules = state.settings.names.giftRules;
  if (rules.length >= kMaxRules) return;
  rules.push({ id: newId(), label: "Gift rule", giftId: "", minGiftCoins: 0, action: "collect-spin" });
  save();
  redraw();
}

function playersList(players: GamePlayers): TemplateResult {
  const newest = [...players].slice(-kShownPlayers).reverse();
  return html`<p>${`${players.size} unique LIVE users so far. Clear the list before a new round.`}</p>
    ${newest.length === 0
      ? html`<p class="muted">No eligible users yet. Connect TikTok LIVE to collect players.</p>`
      : html`<ul class="games-players__list">
          ${newest.map(([handle, nickname]) => html`<li>${nickname} <small>${`@${handle}`}</small></li>`)}
        </ul>`}`;
}

function clearPlayers(): void {
  view.players.clear();
  saveGamePlayers(view.players);
  redraw();
}

function namesEditor(): TemplateResult {
  const rules = state.settings.names.giftRules;
  return html`<section class="games-section">
      <div class="panel__header">
        <div><h3>Gift trigger actions</h3><p class="muted">Set a different action for each gift or coin threshold.</p></div>
        <button type="button" class="button secondary" @click=${addRule}>＋ Add gift rule</button>
      </div>
      ${rules.length === 0
        ? html`<p class="muted">No custom gift actions. Use the automatic triggers above or add a rule.</p>`
        : rules.map(ruleRow)}
    </section>
    <section class="games-section">
      <div class="panel__header">
        <h3>Eligible players</h3>
        <button type="button" class="button secondary" @click=${clearPlayers}>Clear players</button>
      </div>
      <div class="games-players"></div>
    </section>`;
}

function setTitle(kind: GameKind) {
  return (e: Event) => {
    const input = field(e);
    state.settings[kind].title = cutText(input.value.trim(), kMaxTitle) || kDefaultTitles[kind];
    input.value = state.settings[kind].title;
    save();
  };
}

function testSpin(): void {
  const stage = view.stage();
  if (state.selected === "wheel") view.spinner.spinWheel(stage, state.settings.wheel.options);
  else view.spinner.spinNames(stage, view.players);
}

function editor(): TemplateResult {
  const kind = state.selected;
  const game = kGames.find((g) => g.kind === kind)!;
  return html`<section class="panel games-editor">
    <p class="eyebrow">${game.tag}</p>
    <h2>${game.heading}</h2>
    <label class="field"><span>Display title</span>
      <input type="text" maxlength=${kMaxTitle} .value=${state.settings[kind].title} @change=${setTitle(kind)} /></label>
    ${triggersGroup(kind, state.settings[kind].triggers)}
    ${kind === "wheel" ? wheelEditor() : namesEditor()}
    <div class="game-stage">${kind === "wheel" ? wheelStage() : namesStage()}</div>
    <div class="panel__actions">
      <button type="button" class="button primary" @click=${testSpin}>${kind === "wheel" ? "Spin a test round" : "Pick a winner"}</button>
      <button type="button" class="button secondary" @click=${() => openGameWindow(kind)}>Open separate window</button>
    </div>
    ${resultLine(kPreviewLine)}
  </section>`;
}

function select(kind: GameKind): void {
  state.selected = kind;
  view.shown = kind;
  redraw();
}

function content(): TemplateResult {
  return html`${pageHeading({
      eyebrow: "TOOLS",
      title: "Stream games.",
      subhead: "Configure a game once, then let LIVE events start the round.",
      icon: "▣",
    })}
    <div class="games-layout">
      <div class="games-list" role="group" aria-label="Available games">
        ${kGames.map(
          (game) => html`<button type="button" class="games-list__item ${game.kind === state.selected ? "is-selected" : ""}"
            aria-pressed=${game.kind === state.selected ? "true" : "false"} @click=${() => select(game.kind)}>
            <span class="games-list__number">${game.number}</span>
            <span><strong>${game.name}</strong><span class="muted">${game.line}</span></span>
          </button>`,
        )}
      </div>
      ${editor()}
    </div>
    ${pageFooter("Games ship with Gantrove and run here or in a separate window.",
      "OBS: capture the game window, then place Gantrove browser-source overlays above it in the scene.")}`;
}

// The players part of the name spinner's editor, and its wheel while no spin runs.
function showPlayers(): void {
  const list = document.querySelector<HTMLElement>("#page .games-players");
  if (list) render(playersList(view.players), list);
  const canvas = view.stage().canvas;
  if (canvas && !view.spinner.spinning) drawNameWheel(canvas, view.players);
}

// The page drawn whole again: a spin in progress goes with the old stage.
function redraw(): void {
  view.spinner.cancel();
  if (drawIfCurrent(state.generation, html`${keyed(++state.redraws, content())}`)) showPlayers();
}

function onGameEvent(event: GameEvent | null): void {
  if (currentView() !== kGamesView || typeof event?.username !== "string") return;
  handleGameEvent(event, view, state.settings);
}

export function leaveGamesPage(): void {
  view.spinner.cancel();
}

export function renderGamesPage({ generation }: ViewContext): TemplateResult {
  state.settings = loadGameSettings();
  view.players = loadGamePlayers();
  state.selected = view.shown = "wheel";
  state.generation = generation;
  view.spinner.cancel();
  if (!state.listening && inHost()) {
    state.listening = true;
    listen<GameEvent | null>(kGameEvent, onGameEvent).catch(() => {
      state.listening = false;
    });
  }
  queueMicrotask(() => {
    if (state.generation === generation) showPlayers();
  });
  return html`${keyed(++state.redraws, content())}`;
}

// Only for tests: the page's state as it stands.
export function gamesPageState(): { settings: GameSettings; players: GamePlayers; selected: GameKind } {
  return { settings: state.settings, players: view.players, selected: state.selected };
}
