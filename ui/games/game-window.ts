// A game window: one game, its title, "Keep on top", the stage and a manual spin. The title, the
// options of manual spins and the triggers of the trigger-name line are those read when the
// window opened; LIVE events read the stored settings afresh each time.
import { html, render } from "lit-html";
import { inHost, listen } from "../host/bridge";
import { isAlwaysOnTop, setAlwaysOnTop } from "../host/window";
import { handleGameEvent, kGameEvent, type GameView } from "./events";
import { loadGamePlayers, loadGameSettings, type GameEvent, type GameKind, type GameSettings } from "./settings";
import { drawNameWheel, kDefaultSpinDeps, Spinner, type SpinDeps } from "./spin";
import { namesStage, resultLine, stageIn, wheelStage } from "./stage";

const kFirstLines: Record<GameKind, string> = {
  wheel: "Connect TikTok LIVE to start a round.",
  names: "Waiting for eligible LIVE players.",
};

async function toggleOnTop(button: HTMLButtonElement): Promise<void> {
  try {
    const on = !(await isAlwaysOnTop());
    await setAlwaysOnTop(on);
    button.textContent = `Keep on top: ${on ? "on" : "off"}`;
    button.setAttribute("aria-pressed", String(on));
  } catch {
    button.textContent = "Always on top unavailable";
  }
}

function content(kind: GameKind, opened: GameSettings, spin: () => void) {
  return html`<section class="game-window">
    <header class="game-window__header">
      <h1>${opened[kind].title}</h1>
      <button type="button" class="button secondary game-on-top" aria-pressed="false"
        @click=${(event: Event) => toggleOnTop(event.currentTarget as HTMLButtonElement)}>Keep on top: off</button>
    </header>
    <div class="game-stage">
      ${kind === "wheel" ? wheelStage() : html`${namesStage()}<p class="game-player-count"></p>`}
    </div>
    ${resultLine(kFirstLines[kind])}
    <button type="button" class="button primary game-spin" @click=${spin}>${kind === "wheel" ? "Spin" : "Pick a winner"}</button>
    <p class="muted">In OBS, capture this window and place Gantrove browser-source overlays above it in your scene.</p>
  </section>`;
}

// Draws the window's game and, inside the host, listens to "game-live-event" for the window's
// whole life; completes once the listener is registered.
export async function runGameWindow(page: HTMLElement, kind: GameKind, deps: SpinDeps = kDefaultSpinDeps): Promise<void> {
  const opened = loadGameSettings();
  const view: GameView = {
    shown: kind,
    players: loadGamePlayers(),
    spinner: new Spinner(deps),
    stage: () => stageIn(page),
    playersChanged: () => {
      const count = page.querySelector(".game-player-count");
      if (count) count.textContent = `${view.players.size} eligible players`;
      const canvas = page.querySelector<HTMLCanvasElement>(".game-canvas");
      if (canvas && !view.spinner.spinning) drawNameWheel(canvas, view.players);
    },
  };
  const spin = () =>
    kind === "wheel" ? view.spinner.spinWheel(view.stage(), opened.wheel.options) : view.spinner.spinNames(view.stage(), view.players);
  render(content(kind, opened, spin), page);
  if (kind === "names") view.playersChanged();
  if (!inHost()) return;
  await listen<GameEvent>(kGameEvent, (event) => handleGameEvent(event, view, loadGameSettings(), opened.wheel.triggers));
}
