// The script's start-up in every window: the skeleton, the profile and each feature's state, then
// either a game window's game or the main window's control room, the ready signal and the update
// prompt. Nothing here waits for a feature's asynchronous work.
import { html } from "lit-html";
import { appVersion } from "../host/app";
import { inHost } from "../host/bridge";
import { showActiveProfile } from "../settings/profiles";
import { loadProfileStore } from "../settings/store";
import { loadUsername } from "../settings/username";
import { pageHeading } from "./heading";
import {
  followWindowWidth,
  handleDocumentClick,
  navigate,
  renderView,
  resetGeneration,
  drawIfCurrent,
  currentGeneration,
} from "./navigation";
import { applyTheme, loadPreferences } from "./preferences";
import { mainStart, provider, scriptLoad, speechPreload } from "./registry";
import { hostLaunchPort, SecondLaunch, type LaunchPort } from "./second-launch";
import { applySettingsFilter } from "./settings-page";
import { buildSkeleton } from "./skeleton";
import { hostUpdatePort, runUpdatePrompt, type UpdatePort } from "./update-prompt";
import { searchTarget } from "./views";

export const kReadyEvent = "gantrove:ready";
export const kIdlePreloadTimeoutMs = 5000;
export const kPreloadFallbackMs = 1500;

export interface StartPorts {
  launch: LaunchPort;
  update: UpdatePort;
}

const kHostPorts: StartPorts = { launch: hostLaunchPort, update: hostUpdatePort };

function signalReady(): void {
  window.dispatchEvent(new Event(kReadyEvent));
}

function scriptLoadSteps(root: HTMLElement): void {
  buildSkeleton(root);
  if (inHost()) {
    appVersion()
      .then((version) => {
        const shown = document.getElementById("app-version");
        if (shown && typeof version === "string" && version !== "") shown.textContent = version;
      })
      .catch(() => {});
  }
  resetGeneration();
  followWindowWidth();
  document.addEventListener("contextmenu", (event) => event.preventDefault());
  loadProfileStore();
  loadUsername();
  loadPreferences();
  scriptLoad.run();
  document.addEventListener("click", handleDocumentClick);
}

async function startGameWindow(kind: "wheel" | "names"): Promise<void> {
  document.body.classList.add("standalone-game-window");
  const page = document.getElementById("page");
  try {
    const gameView = provider("game-view");
    if (gameView && page) {
      await gameView(kind, page);
    } else {
      drawIfCurrent(
        currentGeneration(),
        html`${pageHeading({ eyebrow: "GAMES", title: "Games.", subhead: "Turn LIVE events into games.", icon: "▣" })}
          <p class="page-note">Games are not in this build of Gantrove yet.</p>`,
      );
    }
  } catch {
    // The window still becomes usable; the game view shows its own failure.
  } finally {
    signalReady();
  }
}

function schedulePreload(): void {
  const run = () => speechPreload.run();
  if (typeof window.requestIdleCallback === "function") window.requestIdleCallback(run, { timeout: kIdlePreloadTimeoutMs });
  else setTimeout(run, kPreloadFallbackMs);
}

function installSearch(): void {
  const box = document.getElementById("app-search") as HTMLInputElement | null;
  box?.addEventListener("change", async () => {
    const target = searchTarget(box.value);
    if (!target) return;
    await navigate(target.view);
    if (target.settingsQuery === undefined) return;
    const field = document.getElementById("settings-search") as HTMLInputElement | null;
    if (!field) return;
    field.value = target.settingsQuery;
    applySettingsFilter(target.settingsQuery);
    field.focus();
  });
}

function startMainWindow(game: string | null, ports: StartPorts): void {
  applyTheme();
  showActiveProfile();
  renderView("Home");
  schedulePreload();
  mainStart.run({
    "second-launch": () => {
      if (inHost()) void new SecondLaunch(ports.launch).start();
    },
  });
  signalReady();
  installSearch();
  if (inHost() && !game) void runUpdatePrompt(ports.update);
}

// Start-up of this window's script. `ports` replace the host's plug-ins in tests.
export function startShell(ports: StartPorts = kHostPorts): void {
  const root = document.getElementById("app");
  if (!root) return;
  scriptLoadSteps(root);
  const game = new URLSearchParams(window.location.search).get("game");
  if (game === "wheel" || game === "names") void startGameWindow(game);
  else startMainWindow(game, ports);
}
