// A LIVE event in a game view: the Games page of the main window (showing the game selected there)
// or a game window (showing its own game). Every view collects players into its own list; only
// the game shown spins.
import { decideNameSpinner, matchesGameTriggers } from "./rules";
import { addPlayer, type GameEvent, type GameKind, type GamePlayers, type GameSettings, type GameTriggers } from "./settings";
import type { GameStage, Spinner } from "./spin";

export const kGameEvent = "game-live-event";

export interface GameView {
  shown: GameKind;
  players: GamePlayers;
  spinner: Spinner;
  // The elements as they are now (a redraw replaces them).
  stage(): GameStage & { triggerName?: HTMLElement | null };
  // The player list or its count as shown.
  playersChanged(): void;
}

function senderName(event: GameEvent): string | undefined {
  if (typeof event.nickname === "string" && event.nickname !== "") return event.nickname;
  return typeof event.username === "string" && event.username !== "" ? event.username : undefined;
}

// `settings` decide what the event does; `displayTriggers` decide whether the wheel's trigger-name
// line shows the sender (a game window keeps the triggers it read when it opened).
export function handleGameEvent(
  event: GameEvent | null | undefined,
  view: GameView,
  settings: GameSettings,
  displayTriggers: GameTriggers = settings.wheel.triggers,
): void {
  if (!event || typeof event !== "object" || event.test === true) return;
  const names = decideNameSpinner(event, settings.names.triggers, settings.names.giftRules);
  if (names.addPlayer) addPlayer(view.players, event);
  const stage = view.stage();
  if (view.shown === "names") {
    if (names.spin) view.spinner.spinNames(stage, view.players, names.announcement);
    view.playersChanged();
    return;
  }
  const sender = senderName(event);
  if (matchesGameTriggers(event, settings.wheel.triggers)) view.spinner.spinWheel(stage, settings.wheel.options, sender);
  if (stage.triggerName && matchesGameTriggers(event, displayTriggers)) stage.triggerName.textContent = sender ?? "";
}
