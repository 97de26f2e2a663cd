// The fields of the selected action: name, trigger, trigger mode, gift rule, global shortcut and
// cooldown. Each change is an unsaved edit and draws the page again.
import { html, nothing, type TemplateResult } from "lit-html";
import { live } from "lit-html/directives/live.js";
import { giftSelectorButton } from "../../live/gift-views";
import { showToast } from "../../shell/toast";
import { kTriggers, triggerLabel, type Action, type GiftMatchType, type Trigger } from "../model";
import { readChord, shortcutStatusText } from "../shortcuts";
import { openGiftDialog } from "./gift-dialog";
import { actionEdits, markUnsaved, workingCopy } from "./state";

export const kShortcutTakenText = "That shortcut is already assigned in this profile.";

type Redraw = () => void;

function value(event: Event): string {
  return (event.target as HTMLInputElement | HTMLSelectElement).value;
}

// Runs an edit as an unsaved change and draws again.
function edit(redraw: Redraw, change: () => void): void {
  change();
  markUnsaved();
  redraw();
}

// A key press in the shortcut field: Escape or Backspace clear it, another chord replaces it
// unless another action of the copy has it.
export function recordShortcut(action: Action, event: KeyboardEvent, redraw: Redraw): void {
  event.preventDefault();
  event.stopPropagation();
  if (event.key === "Escape" || event.key === "Backspace") return edit(redraw, () => actionEdits.hotkey(action, ""));
  const chord = readChord(event);
  if (chord === "") return;
  if (workingCopy().some((other) => other !== action && other.hotkey === chord)) {
    showToast(kShortcutTakenText);
    return;
  }
  edit(redraw, () => actionEdits.hotkey(action, chord));
}

function field(label: string, control: TemplateResult, hint?: string): TemplateResult {
  return html`<label class="automation-field">
    <span>${label}</span>
    ${control} ${hint ? html`<small>${hint}</small>` : nothing}
  </label>`;
}

function giftFields(action: Action, redraw: Redraw): TemplateResult {
  const match = (m: GiftMatchType, label: string) => html`<option value=${m} .selected=${action.giftMatchType === m}>${label}</option>`;
  return html`${field(
      "Match gifts",
      html`<select @change=${(e: Event) => edit(redraw, () => actionEdits.giftMatchType(action, value(e) as GiftMatchType))}>
        ${match("any_gift", "Any gift")} ${match("exact_gift", "Specific gift")} ${match("min_coins", "Minimum coin value")}
      </select>`,
    )}
    ${action.giftMatchType === "exact_gift"
      ? html`<div class="automation-field" @click=${(e: Event) => {
          if ((e.target as Element).closest("[data-open-gift-picker]")) openGiftDialog(redraw);
        }}>
          <span>Add Trigger Gift</span>
          ${giftSelectorButton(action.giftId, action.giftName || "Select a gift")}
        </div>`
      : nothing}
    ${action.giftMatchType === "min_coins"
      ? field(
          "Minimum coin value",
          html`<input
            type="number"
            min="1"
            max="1000000000"
            .value=${String(action.minGiftCoins)}
            @change=${(e: Event) => edit(redraw, () => actionEdits.minGiftCoins(action, value(e)))}
          />`,
          "Matches coins per gift × repeat count.",
        )
      : nothing}
    ${field(
      "Minimum gift quantity",
      html`<input
        type="number"
        min="1"
        max="100000"
        .value=${String(Math.max(1, action.minGiftQuantity))}
        @change=${(e: Event) => edit(redraw, () => actionEdits.minGiftQuantity(action, value(e)))}
      />`,
    )}`;
}

// The status line is drawn as a property: a registration run rewrites it in the open page, and a
// text part there would lose its markers to that write and break the next draw.
function shortcutField(action: Action, redraw: Redraw): TemplateResult {
  return html`<label class="automation-field">
    <span>Global shortcut</span>
    <input
      id="automation-hotkey"
      readonly
      placeholder="Click, then press a shortcut"
      aria-label="Global automation shortcut"
      .value=${action.hotkey}
      @keydown=${(e: KeyboardEvent) => recordShortcut(action, e, redraw)}
    />
    <small data-hotkey-status=${action.id} .textContent=${live(shortcutStatusText(action.id))}></small>
  </label>`;
}

export function actionFields(action: Action, redraw: Redraw): TemplateResult {
  const trigger = action.trigger;
  return html`<div class="automation-fields">
    ${field(
      "Action name",
      html`<input
        id="automation-name"
        maxlength="40"
        .value=${action.name}
        @change=${(e: Event) => edit(redraw, () => actionEdits.name(action, value(e)))}
      />`,
    )}
    ${field(
      "Trigger",
      html`<select id="automation-trigger" @change=${(e: Event) => edit(redraw, () => actionEdits.trigger(action, value(e) as Trigger))}>
        ${kTriggers.map((t) => html`<option value=${t} .selected=${t === trigger}>${triggerLabel(t)}</option>`)}
      </select>`,
    )}
    ${trigger !== "manual"
      ? field(
          "Matching event actions",
          html`<select id="automation-mode" @change=${(e: Event) => edit(redraw, () => actionEdits.mode(action, value(e)))}>
            <option value="all" .selected=${action.triggerMode === "all"}>Trigger all enabled actions</option>
            <option value="random" .selected=${action.triggerMode === "random"}>Trigger one at random</option>
          </select>`,
          "Shared by every enabled action with this trigger.",
        )
      : nothing}
    ${trigger === "gift" ? giftFields(action, redraw) : nothing} ${trigger === "manual" ? shortcutField(action, redraw) : nothing}
    ${field(
      "Cooldown (seconds)",
      html`<input
        id="automation-cooldown"
        type="number"
        min="0"
        max="3600"
        .value=${String(action.cooldownSeconds)}
        @change=${(e: Event) => edit(redraw, () => actionEdits.cooldownSeconds(action, value(e)))}
      />`,
    )}
  </div>`;
}
