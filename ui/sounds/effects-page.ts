// The Sound effects page: "■ Stop all", the master switch, and the profile's sound alerts with
// their volume, preview, switch and delete; new alerts come from the two-step dialog.
import { html, nothing, type TemplateResult } from "lit-html";
import { savedGift } from "../live/gift-catalog";
import { confirmDialog } from "../shell/dialog";
import { pageFooter, pageHeading } from "../shell/heading";
import { currentView, drawIfCurrent } from "../shell/navigation";
import type { ViewContext } from "../shell/registry";
import { catalogRecord, removeSoundAlert, setSoundAlertEnabled, setSoundAlertVolume, type SoundAlert } from "./alerts";
import { commitSoundAlerts, setSoundEffectsOn, soundAlerts, soundEffectsOn, storeConvertedAlerts } from "./alert-state";
import { AlertDialog } from "./alert-dialog";
import { ensureSoundLibrary, librarySound } from "./library";
import { playSound, stopSounds } from "./sound-output";

export const kEffectsView = "Sound effects";
const kIcons: Record<string, string> = { follow: "➕", share: "↗", superFan: "★", gift: "🎁" };

let generation = -1;
let dialog: AlertDialog | undefined;

function redraw(): void {
  if (currentView() === kEffectsView) drawIfCurrent(generation, effectsPage());
}

function triggerLabel(alert: SoundAlert): string {
  if (alert.trigger === "follow") return "Follow";
  if (alert.trigger === "share") return "Share";
  if (alert.trigger === "superFan") return "Super Fan";
  if (alert.giftId === undefined) return "Any Gift";
  const gift = savedGift(alert.giftId);
  return gift ? `${gift.name} (${gift.coins} coins)` : "Gift";
}

function soundName(alert: SoundAlert): string | undefined {
  return librarySound(alert.soundId)?.name ?? alert.catalogSound?.name;
}

function preview(alert: SoundAlert): void {
  const record = librarySound(alert.soundId) ? undefined : alert.catalogSound && catalogRecord(alert.soundId, alert.catalogSound);
  void playSound(alert.soundId, alert.volume ?? 1, record, true);
}

async function remove(alert: SoundAlert): Promise<void> {
  if (!(await confirmDialog("Delete this sound alert?", "Delete alert", "Delete sound alert?"))) return;
  commitSoundAlerts(removeSoundAlert(soundAlerts(), alert.id));
  redraw();
}

function alertRow(alert: SoundAlert): TemplateResult | typeof nothing {
  const name = soundName(alert);
  if (name === undefined) return nothing;
  const gift = alert.giftId === undefined ? undefined : savedGift(alert.giftId);
  const volume = alert.volume ?? 1;
  const label = triggerLabel(alert);
  return html`<li class="sound-alert" data-alert=${alert.id}>
    <span class="sound-alert__icon" aria-hidden="true">${gift?.icon ? html`<img src=${gift.icon} alt="" width="24" height="24" />` : kIcons[alert.trigger]}</span>
    <span class="sound-alert__text"><strong>${label}</strong><span>${name}</span></span>
    <label class="sound-alert__volume">
      <input type="range" min="0" max="1" step="0.01" .value=${String(volume)} aria-label=${`Volume of ${name}`}
        @input=${(e: Event) => {
          const input = e.target as HTMLInputElement;
          if (!commitSoundAlerts(setSoundAlertVolume(soundAlerts(), alert.id, Number(input.value)))) input.value = String(volume);
          redraw();
        }} />
      <span>${Math.round(volume * 100)}%</span>
    </label>
    <button type="button" class="button secondary" aria-label=${`Preview ${name}`} @click=${() => preview(alert)}>▶</button>
    <label class="switch"><input type="checkbox" role="switch" .checked=${alert.enabled} aria-label=${`Enable ${label} alert`}
      @change=${() => { commitSoundAlerts(setSoundAlertEnabled(soundAlerts(), alert.id, !alert.enabled)); redraw(); }} /></label>
    <button type="button" class="button secondary" aria-label=${`Delete ${label} alert`} @click=${() => void remove(alert)}>Delete</button>
  </li>`;
}

function masterCard(): TemplateResult {
  const on = soundEffectsOn();
  return html`<section class="panel sound-master">
    <div><h2>Sound effects</h2><p>${on ? "Alerts are ready to play." : "All sound effects are paused."}</p></div>
    <label class="switch"><input type="checkbox" role="switch" .checked=${on} aria-label="Enable sound effects"
      @change=${() => {
        if (setSoundEffectsOn(!on) && on) stopSounds();
        redraw();
      }} /></label>
  </section>`;
}

function effectsPage(): TemplateResult {
  const rows = soundAlerts().map(alertRow).filter((row) => row !== nothing);
  const count = soundAlerts().length;
  return html`${pageHeading({ eyebrow: "SOUND ALERTS", title: "Sound effects", subhead: "Choose a sound and the LIVE event that plays it.", icon: "♫" })}
    <div class="sound-toolbar"><button type="button" class="button secondary" @click=${() => stopSounds()}>■ Stop all</button></div>
    ${masterCard()}
    <section class="panel" aria-label="Sound alerts">
      <header class="sound-alerts__head">
        <div><h2>Sound alerts</h2><p>${count} configured alert${count === 1 ? "" : "s"}; each alert has its own volume and on/off switch.</p></div>
        <button type="button" class="button primary" @click=${() => dialog?.open()}>＋ Create Sound Alert</button>
      </header>
      ${rows.length === 0
        ? html`<div class="empty-state"><strong>No sound alerts yet</strong><p>Create an alert for a follow, share, Super Fan/subscription, or gift.</p></div>`
        : html`<ul class="sound-alerts">${rows}</ul>`}
    </section>
    ${pageFooter("Sound alerts are saved on this device.")}`;
}

export function renderEffectsPage({ generation: current }: ViewContext): TemplateResult {
  generation = current;
  dialog ??= new AlertDialog(redraw);
  ensureSoundLibrary().then(
    () => {
      storeConvertedAlerts();
      drawIfCurrent(current, effectsPage());
    },
    () => drawIfCurrent(current, html`${pageHeading({ eyebrow: "SOUND ALERTS", title: "Sound effects", subhead: "Choose a sound and the LIVE event that plays it.", icon: "♫" })}
      <section class="panel"><strong>Sound storage is unavailable</strong></section>`),
  );
  return html`${pageHeading({ eyebrow: "SOUND ALERTS", title: "Sound effects", subhead: "Choose a sound and the LIVE event that plays it.", icon: "♫" })}`;
}
