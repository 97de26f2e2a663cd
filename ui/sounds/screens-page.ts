// The Screens page: the OBS Sound Link switch, the ten screen links with their status (polled every
// 4 s only while the page is shown), a test sound per screen and the copy buttons.
import { html, type TemplateResult } from "lit-html";
import { inHost, invoke } from "../host/bridge";
import { publishOverlayEvent } from "../overlays/overlay-event";
import { pageFooter, pageHeading } from "../shell/heading";
import { currentView, drawIfCurrent } from "../shell/navigation";
import type { ViewContext } from "../shell/registry";
import { showToast } from "../shell/toast";
import { obsSoundLinkOn, setObsSoundLinkOn } from "./alert-state";
import { soundOutput } from "./sound-output";

export const kScreensView = "Screens";
export const kScreenPollMs = 4000;
const kScreens = Array.from({ length: 10 }, (_, i) => i + 1);

let generation = -1;
let pollTimer: ReturnType<typeof setInterval> | undefined;
// Bumped by every opening and every leaving: a status read that finds it moved is dropped.
let opening = 0;
let outputUrl: string | undefined;
let active: Set<number> | undefined;

export function stopScreenPoll(): void {
  if (pollTimer !== undefined) clearInterval(pollTimer);
  pollTimer = undefined;
  opening += 1;
}

function redraw(): void {
  if (currentView() === kScreensView) drawIfCurrent(generation, screensPage());
}

async function pollStatus(): Promise<void> {
  const mine = opening;
  let screens: number[] = [];
  if (inHost()) {
    try {
      screens = await invoke("active_screens");
    } catch {
      screens = [];
    }
  }
  if (mine !== opening) return;
  active = new Set(Array.isArray(screens) ? screens : []);
  redraw();
}

function toggleLink(): void {
  const on = !obsSoundLinkOn();
  if (setObsSoundLinkOn(on) && inHost()) {
    publishOverlayEvent({ type: "soundOutputEnabled", enabled: on });
    if (!on) soundOutput.obsLinkTurnedOff();
  }
  redraw();
}

async function testScreen(screen: number): Promise<void> {
  const result = await soundOutput.testScreen(screen);
  if (result === "sent") showToast(`Test sound sent to Screen ${screen}.`);
  else if (result === "not-connected") showToast(`Screen ${screen} is not connected. Add its OBS Sound Link browser source and try again.`);
  else showToast(`Could not send a test sound to Screen ${screen}. Refresh the connection status and try again.`);
}

async function copyLink(screen: number, url: string): Promise<void> {
  try {
    await navigator.clipboard.writeText(url);
    showToast(`Screen ${screen} URL copied.`);
  } catch {
    showToast("Could not copy this screen URL.");
  }
}

function screenCard(screen: number): TemplateResult {
  const url = outputUrl === undefined ? undefined : `${outputUrl}?screen=${screen}`;
  const status = active === undefined ? ["Checking…", "Waiting for OBS", ""] : active.has(screen)
    ? ["Active in OBS", "Browser source connected", "active"] : ["Waiting for OBS", "Connect this screen in OBS", "inactive"];
  return html`<article class="panel screen-card" data-screen=${screen}>
    <header><h2>Screen ${screen}</h2><span class="screen-badge ${status[2]}" data-screen-status>${status[0]}</span></header>
    <p class="screen-status-line">${status[1]}</p>
    <label>OBS Browser Source URL<input type="text" readonly .value=${url ?? "Available in the installed desktop app"} /></label>
    <div class="screen-actions">
      <button type="button" class="button secondary" ?disabled=${!url} @click=${() => url && void copyLink(screen, url)}>Copy link</button>
      <button type="button" class="button secondary" ?disabled=${!url} @click=${() => void testScreen(screen)}>Test screen</button>
    </div>
  </article>`;
}

function screensPage(): TemplateResult {
  const on = obsSoundLinkOn();
  return html`${pageHeading({ eyebrow: "OBS OUTPUTS", title: "Screens", subhead: "Route action sounds and images to one of ten independent OBS outputs.", icon: "▤" })}
    <div class="sound-toolbar"><button type="button" class="button secondary" @click=${() => void pollStatus()}>↻ Refresh status</button></div>
    <section class="panel sound-master">
      <div><h2>OBS sound output</h2><p>${on ? "Sound alerts and action sounds can play through OBS." : "OBS playback is turned off."}</p></div>
      <label class="switch"><input type="checkbox" role="switch" .checked=${on} aria-label="Enable OBS sound output" @change=${toggleLink} /></label>
    </section>
    <p class="page-note">Copy a screen link into an OBS Browser Source to display its output.</p>
    <div class="screen-grid">${kScreens.map(screenCard)}</div>
    ${pageFooter("Overlays use their own browser-source URLs in the Overlay Manager.", "SCREEN STATUS")}`;
}

export function renderScreensPage({ generation: current }: ViewContext): TemplateResult {
  stopScreenPoll();
  generation = current;
  active = undefined;
  const mine = opening;
  const ready = inHost() ? invoke("sound_output_url").then((url) => (typeof url === "string" && url ? url : undefined), () => undefined) : Promise.resolve(undefined);
  void ready.then((url) => {
    if (mine !== opening) return;
    outputUrl = url;
    redraw();
    void pollStatus();
    pollTimer = setInterval(() => void pollStatus(), kScreenPollMs);
  });
  outputUrl = undefined;
  return screensPage();
}
