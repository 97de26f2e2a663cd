// Spins on fake timers: the ticks, the winner line and its moment, one spin at a time, the strip's
// tiles and offset, the name wheel's slices and turn.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { GamePlayers, WheelOption } from "../settings";
import { drawNameWheel, kCanvasFont, kNamesTickTimes, kWheelTickTimes, kWindowClock, Spinner, type GameStage } from "../spin";

const option = (text: string, weight = 1, color = "#27c9df"): WheelOption => ({ id: text, text, color, weight });

let tones: string[];
let stage: { result: HTMLElement; strip: HTMLElement; wheelWindow: HTMLElement; canvas: HTMLCanvasElement } & GameStage;

function spinner(random: () => number): Spinner {
  return new Spinner({ random, clock: kWindowClock, tone: (win) => tones.push(`${Date.now()} ${win ? "win" : "tick"}`) });
}

function element<K extends keyof HTMLElementTagNameMap>(tag: K, width = 0): HTMLElementTagNameMap[K] {
  const made = document.createElement(tag);
  Object.defineProperty(made, "clientWidth", { value: width });
  document.body.append(made);
  return made;
}

beforeEach(() => {
  vi.useFakeTimers({ now: 0 });
  tones = [];
  document.body.innerHTML = "";
  stage = { result: element("p"), strip: element("div"), wheelWindow: element("div", 900), canvas: element("canvas") };
});
afterEach(() => vi.useRealTimers());

describe("tick times", () => {
  it("the wheel: 14 ticks, each 70 + 4.5 k² ms after the one before; the names: 12 with 3.5 k²", () => {
    expect(kWheelTickTimes).toHaveLength(14);
    expect(kWheelTickTimes.slice(0, 3)).toEqual([0, 74.5, 162.5]);
    expect(kWheelTickTimes.at(-1)).toBe(4595.5);
    expect(kNamesTickTimes).toHaveLength(12);
    expect(kNamesTickTimes.slice(0, 3)).toEqual([0, 73.5, 157.5]);
    expect(kNamesTickTimes.at(-1)).toBe(2541);
  });
});

describe("wheel spin", () => {
  it("fills 26 tiles with the winner at 24 and scrolls it under the marker", () => {
    const options = [option("Dance", 1, "#ff5c9a"), option("Sing", 1, "#8b7cff")];
    spinner(() => 0.9).spinWheel(stage, options, "Ann");
    const tiles = [...stage.strip.querySelectorAll(".game-tile")];
    expect(tiles).toHaveLength(26);
    expect(tiles[24]!.textContent).toBe("Sing");
    expect(tiles[24]!.getAttribute("style")).toBe("--tile: #8b7cff");
    expect(stage.strip.style.transform).toBe("translateX(-4396px)"); // 900 / 2 − 4,846
    expect(stage.strip.style.transition).toContain("5.5s cubic-bezier(.1, .72, .1, 1)");
    expect(stage.result.textContent).toBe("Ann triggered the game · Spinning…");
    vi.advanceTimersByTime(5_599);
    expect(stage.result.textContent).toBe("Ann triggered the game · Spinning…");
    vi.advanceTimersByTime(1);
    expect(stage.result.textContent).toBe("Ann · Winner: Sing");
    expect(stage.result.classList.contains("is-winner")).toBe(true);
    expect(tones.filter((t) => t.endsWith("tick"))).toHaveLength(14);
    expect(tones.at(-1)).toBe("5600 win");
  });

  it("a second trigger 2 s in: one winner, 5,600 ms after the second, no tick of the first after it", () => {
    let draws = 0;
    const turn = spinner(() => (draws++ < 27 ? 0 : 0.99));
    const options = [option("First"), option("Second")];
    turn.spinWheel(stage, options, "Ann");
    vi.advanceTimersByTime(2_000);
    const ticksBefore = tones.length;
    turn.spinWheel(stage, options, "Bob");
    vi.advanceTimersByTime(20_000);
    const wins = tones.filter((t) => t.endsWith("win"));
    expect(wins).toEqual(["7600 win"]);
    expect(stage.result.textContent).toBe("Bob · Winner: Second");
    expect(tones.length - ticksBefore).toBe(14 + 1);
    expect(turn.spinning).toBe(false);
  });

  it("without an option that can win, says so and starts nothing", () => {
    spinner(() => 0).spinWheel(stage, [option(" ", 3), option("zero", 0)]);
    expect(stage.result.textContent).toBe("Add an option before spinning.");
    vi.runAllTimers();
    expect(tones).toEqual([]);
  });
});

describe("name spin", () => {
  const players = (): GamePlayers => new Map([["ann", "Ann"], ["bob", ""], ["cy", "Cy"]]);

  it("turns so the winner's slice stops under the pointer and announces nickname and handle", () => {
    let draws = 0;
    const answers = [0.5, 0.6]; // the winner (index 1), then 2 extra turns
    spinner(() => answers[draws++]!).spinNames(stage, players(), "Rose round · Rose");
    expect(stage.canvas.style.transform).toBe(`rotate(${360 * 7 + 360 - 1.5 * 120}deg)`);
    expect(stage.canvas.style.transition).toContain("3.2s cubic-bezier(.12, .72, .1, 1)");
    expect(stage.result.textContent).toBe("Rose round · Rose · The name spinner is choosing…");
    vi.advanceTimersByTime(3_200);
    expect(stage.result.textContent).toBe("Rose round · Rose · Winner: bob · @bob");
    expect(tones.filter((t) => t.endsWith("tick"))).toHaveLength(12);
    expect(tones.at(-1)).toBe("3200 win");
  });

  it("a wheel spin cancels a name spin in the same view", () => {
    const turn = spinner(() => 0);
    turn.spinNames(stage, players());
    vi.advanceTimersByTime(1_000);
    turn.spinWheel(stage, [option("Dance")]);
    vi.advanceTimersByTime(10_000);
    expect(tones.filter((t) => t.endsWith("win"))).toEqual(["6600 win"]);
    expect(stage.result.textContent).toBe("Winner: Dance");
  });

  it("without players, waits", () => {
    spinner(() => 0).spinNames(stage, new Map());
    expect(stage.result.textContent).toBe("Waiting for eligible LIVE players.");
    expect(tones).toEqual([]);
  });
});

describe("name wheel drawing", () => {
  it("one slice per player from the top, palette colours, labels outward from 48 px", () => {
    const calls: string[] = [];
    const context = new Proxy(
      {},
      {
        get: (_target, name) => (...args: unknown[]) => void calls.push(`${String(name)}(${args.map((a) => (typeof a === "number" ? +a.toFixed(4) : a)).join(",")})`),
        set: (_target, name, value) => {
          calls.push(`${String(name)}=${value}`);
          return true;
        },
      },
    );
    const canvas = { getContext: () => context } as unknown as HTMLCanvasElement;
    drawNameWheel(canvas, new Map([["ann", "Annabelle Longname-Smith"], ["bob", ""]]));
    const q = Math.PI / 2;
    const label = (angle: number) =>
      `setTransform(${[Math.cos(angle), Math.sin(angle), -Math.sin(angle), Math.cos(angle), 170, 170].map((v) => +v.toFixed(4)).join(",")})`;
    expect(calls).toEqual([
      "clearRect(0,0,340,340)", `font=${kCanvasFont}`, "textBaseline=alphabetic",
      "beginPath()", "moveTo(170,170)", `arc(170,170,145,${+(-q).toFixed(4)},${+q.toFixed(4)})`, "closePath()",
      "fillStyle=#27c9df", "fill()",
      label(0), "fillStyle=#ffffff", "fillText(Annabelle Longn,48,4)", "setTransform(1,0,0,1,0,0)",
      "beginPath()", "moveTo(170,170)", `arc(170,170,145,${+q.toFixed(4)},${+(3 * q).toFixed(4)})`, "closePath()",
      "fillStyle=#ff5c9a", "fill()",
      label(Math.PI), "fillStyle=#ffffff", "fillText(bob,48,4)", "setTransform(1,0,0,1,0,0)",
    ]);
  });
});
