// One spin at a time per view: the wheel's strip of tiles scrolling to its winner, the name
// spinner's wheel turning to its winner, their ticks and the winner line. A new spin of either
// game cancels every pending tick and the winner of the one before it.
import { html, render } from "lit-html";
import { cutText } from "../shell/text";
import { drawUnit, pickUniform, weightedPicker, type RandomSource } from "./rules";
import { kPalette, type GamePlayers, type WheelOption } from "./settings";
import { playGameTone } from "./tone";

// Timers, replaceable in tests.
export interface GameClock {
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(handle: unknown): void;
}

export const kWindowClock: GameClock = {
  setTimeout: (run, ms) => window.setTimeout(run, ms),
  clearTimeout: (handle) => window.clearTimeout(handle as number),
};

export interface SpinDeps {
  random: RandomSource;
  clock: GameClock;
  tone: (win: boolean) => void;
}

export const kDefaultSpinDeps: SpinDeps = { random: Math.random, clock: kWindowClock, tone: playGameTone };

// The elements a view shows; a missing one is skipped.
export interface GameStage {
  result: HTMLElement | null;
  strip?: HTMLElement | null;
  wheelWindow?: HTMLElement | null;
  canvas?: HTMLCanvasElement | null;
}

interface Motion {
  ticks: number;
  // The k-th further tick comes base + factor × k² ms after the one before it.
  tickBase: number;
  tickFactor: number;
  winnerMs: number;
}

const kWheelMotion: Motion = { ticks: 14, tickBase: 70, tickFactor: 4.5, winnerMs: 5_600 };
const kNamesMotion: Motion = { ticks: 12, tickBase: 70, tickFactor: 3.5, winnerMs: 3_200 };

export const kTiles = 26;
export const kWinnerTile = 24;
export const kTileWidth = 188;
export const kTileGap = 10;
// The winner tile's centre from the strip's start: 24 × 198 + 94.
export const kWinnerCentre = kWinnerTile * (kTileWidth + kTileGap) + kTileWidth / 2;

export const kCanvasSize = 340;
const kRadius = 145;
const kLabelStart = 48;
const kLabelChars = 15;
export const kCanvasFont = 'bold 13px "Segoe UI", sans-serif';

// When a tick is due, from the start of the spin: at once, then each gap after the one before.
export function tickTimes(motion: Pick<Motion, "ticks" | "tickBase" | "tickFactor">): number[] {
  const times = [0];
  for (let k = 1; k < motion.ticks; k++) times.push(times[k - 1]! + motion.tickBase + motion.tickFactor * k * k);
  return times;
}

export const kWheelTickTimes = tickTimes(kWheelMotion);
export const kNamesTickTimes = tickTimes(kNamesMotion);

// Sets the text and restarts the winner glow of the result line.
export function showGameWinner(line: HTMLElement | null, text: string): void {
  if (!line) return;
  line.textContent = text;
  line.classList.remove("is-winner");
  void line.offsetWidth; // a layout between the two restarts the animation
  line.classList.add("is-winner");
}

function setResult(line: HTMLElement | null, text: string): void {
  if (!line) return;
  line.classList.remove("is-winner");
  line.textContent = text;
}

// Jumps to the start, then moves to `end` over the transition (none under reduced motion, which
// the stylesheet forces).
function animate(element: HTMLElement, start: string, end: string, transition: string): void {
  element.style.transition = "none";
  element.style.transform = start;
  void element.offsetWidth;
  element.style.transition = transition;
  element.style.transform = end;
}

function drawTiles(strip: HTMLElement, tiles: readonly WheelOption[]): void {
  render(
    tiles.map((tile) => html`<span class="game-tile" style=${`--tile: ${tile.color}`}>${tile.text}</span>`),
    strip,
  );
}

// One slice per player in list order, slice 0 starting at the top, each labelled outward along
// its middle with the first characters of the nickname.
export function drawNameWheel(canvas: HTMLCanvasElement, players: GamePlayers): void {
  const context = canvas.getContext("2d");
  if (!context) return;
  const centre = kCanvasSize / 2;
  context.clearRect(0, 0, kCanvasSize, kCanvasSize);
  context.font = kCanvasFont;
  context.textBaseline = "alphabetic";
  const n = players.size;
  const slice = (2 * Math.PI) / n;
  let i = 0;
  for (const [handle, nickname] of players) {
    const from = -Math.PI / 2 + i * slice;
    context.beginPath();
    context.moveTo(centre, centre);
    context.arc(centre, centre, kRadius, from, from + slice);
    context.closePath();
    context.fillStyle = kPalette[i % kPalette.length]!;
    context.fill();
    // The label's axis runs out along the slice's middle; angles grow clockwise, so the baseline
    // 4 px to the clockwise side is at y = 4.
    const middle = from + slice / 2;
    const [cos, sin] = [Math.cos(middle), Math.sin(middle)];
    context.setTransform(cos, sin, -sin, cos, centre, centre);
    context.fillStyle = "#ffffff";
    context.fillText(cutText(nickname || handle, kLabelChars), kLabelStart, 4);
    context.setTransform(1, 0, 0, 1, 0, 0);
    i++;
  }
}

export class Spinner {
  private pending: unknown[] = [];

  constructor(private readonly deps: SpinDeps) {}

  cancel(): void {
    for (const handle of this.pending) this.deps.clock.clearTimeout(handle);
    this.pending = [];
  }

  get spinning(): boolean {
    return this.pending.length > 0;
  }

  spinWheel(stage: GameStage, options: readonly WheelOption[], triggerName?: string): void {
    this.cancel();
    const pick = weightedPicker(options);
    if (!pick) {
      setResult(stage.result, "Add an option before spinning.");
      return;
    }
    const winner = pick(this.deps.random);
    if (stage.strip) {
      const tiles = Array.from({ length: kTiles }, () => pick(this.deps.random));
      tiles[kWinnerTile] = winner;
      drawTiles(stage.strip, tiles);
      const width = stage.wheelWindow?.clientWidth ?? 0;
      animate(stage.strip, "translateX(0px)", `translateX(${width / 2 - kWinnerCentre}px)`, "transform 5.5s cubic-bezier(.1, .72, .1, 1)");
    }
    const prefix = triggerName ? `${triggerName} · ` : "";
    setResult(stage.result, triggerName ? `${triggerName} triggered the game · Spinning…` : "Spinning…");
    this.schedule(kWheelTickTimes, kWheelMotion.winnerMs, () => showGameWinner(stage.result, `${prefix}Winner: ${winner.text}`));
  }

  spinNames(stage: GameStage, players: GamePlayers, announcement?: string): void {
    this.cancel();
    const handles = [...players.keys()];
    const winner = pickUniform(handles, this.deps.random);
    if (winner === undefined) {
      setResult(stage.result, "Waiting for eligible LIVE players.");
      return;
    }
    const prefix = announcement ? `${announcement} · ` : "";
    if (stage.canvas) drawNameWheel(stage.canvas, players);
    setResult(stage.result, `${prefix}The name spinner is choosing…`);
    if (stage.canvas) {
      const n = handles.length;
      // Whole extra turns, 0 to 3, drawn like the pick.
      const turns = Math.floor(drawUnit(this.deps.random) * 4);
      const w = handles.indexOf(winner);
      const degrees = 360 * (5 + turns) + 360 - (w + 0.5) * (360 / n);
      animate(stage.canvas, "rotate(0deg)", `rotate(${degrees}deg)`, "transform 3.2s cubic-bezier(.12, .72, .1, 1)");
    }
    const nickname = players.get(winner) || winner;
    this.schedule(kNamesTickTimes, kNamesMotion.winnerMs, () =>
      showGameWinner(stage.result, `${prefix}Winner: ${nickname} · @${winner}`),
    );
  }

  private schedule(ticks: readonly number[], winnerMs: number, announce: () => void): void {
    const after = (ms: number, run: () => void) => {
      const handle = this.deps.clock.setTimeout(() => {
        this.pending = this.pending.filter((h) => h !== handle);
        run();
      }, ms);
      this.pending.push(handle);
    };
    this.deps.tone(false);
    for (const at of ticks.slice(1)) after(at, () => this.deps.tone(false));
    after(winnerMs, () => {
      this.deps.tone(true);
      announce();
    });
  }
}
