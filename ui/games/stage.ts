// The parts of a game's stage that the Games page and a game window share: the wheel's trigger
// line and window with its marker and strip, the name spinner's wheel in its pointer frame, and
// the result line. Their texts change while a spin runs, so these templates hold no bindings the
// spin would touch; `stageIn` finds the elements again after each draw.
import { html, type TemplateResult } from "lit-html";
import type { GameStage } from "./spin";
import { kCanvasSize } from "./spin";

export const kWaitingForEvent = "Waiting for a LIVE event";

export function wheelStage(): TemplateResult {
  return html`<p class="game-trigger-name" .textContent=${kWaitingForEvent}></p>
    <div class="game-wheel-window">
      <span class="game-marker" aria-hidden="true"></span>
      <div class="game-strip"></div>
    </div>`;
}

export function namesStage(): TemplateResult {
  return html`<div class="game-pointer-frame">
    <span class="game-pointer" aria-hidden="true"></span>
    <canvas class="game-canvas" width=${kCanvasSize} height=${kCanvasSize} role="img"
      aria-label="Wheel of eligible LIVE players"></canvas>
  </div>`;
}

export function resultLine(text: string): TemplateResult {
  // A property, not a child part: the spin rewrites the text and must not remove lit's markers.
  return html`<p class="game-result" aria-live="polite" .textContent=${text}></p>`;
}

export type StageElements = GameStage & { triggerName: HTMLElement | null };

export function stageIn(container: ParentNode): StageElements {
  return {
    result: container.querySelector<HTMLElement>(".game-result"),
    strip: container.querySelector<HTMLElement>(".game-strip"),
    wheelWindow: container.querySelector<HTMLElement>(".game-wheel-window"),
    canvas: container.querySelector<HTMLCanvasElement>(".game-canvas"),
    triggerName: container.querySelector<HTMLElement>(".game-trigger-name"),
  };
}
