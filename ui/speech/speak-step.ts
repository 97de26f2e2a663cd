// The "speak" step of actions: its label, the value of a new step, its field, the spoken forms of
// the names its template may hold, and its run. The actions engine fills the template in speech
// mode and runs the step; the step ends when its text has been spoken, failed to be spoken or left
// the queue unspoken, so an action never waits for ever.
import { html, type TemplateResult } from "lit-html";
import { enqueueSpeech } from "./speech";
import { spokenName } from "./spoken";
import { ttsSettings } from "./settings";

export const kSpeakStepType = "speak";
export const kSpeakStepLabel = "Speak text";
export const kSpeakStepNewValue = "Thanks {username}!";
export const kSpeakStepMaxLength = 500;
export const kQueueFullText = "The speech queue is full.";

// In speech mode {username} is read as a handle, punctuation spelled; {nickname} plainly.
export const speechNameForms = {
  username: (name: string): string => spokenName(name, true),
  nickname: (name: string): string => spokenName(name, false),
};

// The step's template field; the page adds the placeholder buttons beside it.
export function speakStepField(value: string, onInput: (value: string) => void): TemplateResult {
  return html`<textarea
    class="automation-step-text"
    aria-label="Text to speak"
    maxlength=${kSpeakStepMaxLength}
    .value=${value}
    @input=${(event: Event) => onInput((event.target as HTMLTextAreaElement).value.slice(0, kSpeakStepMaxLength))}
  ></textarea>`;
}

// Queues the filled text with the profile's speech settings and the triggering viewer's name;
// resolves when the item is done, rejects at once when the queue is full.
export function runSpeakStep(filledText: string, username?: string): Promise<void> {
  return new Promise<void>((resolve, reject) => {
    if (!enqueueSpeech(filledText, ttsSettings(), resolve, username)) reject(new Error(kQueueFullText));
  });
}
