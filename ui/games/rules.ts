// What a LIVE event does to the games, and the picks of a spin. Pure: events, settings and a
// random source in, decisions out.
import type { GameEvent, GameGiftRule, GameTriggers, WheelOption } from "./settings";

// A number from 0 (included) to 1 (excluded), like Math.random.
export type RandomSource = () => number;

// The random draw every pick uses: clamped, so a source that answers 1 still lands on the last.
export function drawUnit(random: RandomSource): number {
  const u = random();
  return Number.isFinite(u) ? Math.min(0.999999999, Math.max(0, u)) : 0;
}

// Coins of one gift of the event's kind; the quantity plays no part.
function coinsOf(event: GameEvent): number {
  return typeof event.giftCoins === "number" && Number.isFinite(event.giftCoins) ? event.giftCoins : 0;
}

export function matchesGameTriggers(event: GameEvent | null | undefined, triggers: GameTriggers): boolean {
  if (!event || typeof event.type !== "string") return false;
  if (event.type === "follow") return triggers.follow;
  if (event.type !== "gift") return false;
  if (triggers.giftAny) return true;
  if (triggers.giftId !== "" && triggers.giftId === event.giftId) return true;
  return triggers.minGiftCoins > 0 && coinsOf(event) >= triggers.minGiftCoins;
}

// The first rule that names a gift id or a coin minimum and whose tests the gift meets.
export function findGiftRule(event: GameEvent | null | undefined, rules: unknown): GameGiftRule | undefined {
  if (!event || event.type !== "gift" || !Array.isArray(rules)) return undefined;
  return (rules as GameGiftRule[]).find((rule) => {
    if (rule.giftId === "" && !(rule.minGiftCoins > 0)) return false;
    if (rule.giftId !== "" && rule.giftId !== event.giftId) return false;
    return !(rule.minGiftCoins > 0) || coinsOf(event) >= rule.minGiftCoins;
  });
}

export interface NameSpinnerDecision {
  rule: GameGiftRule | undefined;
  addPlayer: boolean;
  spin: boolean;
  // Only with a matching rule: its label, then " · " and the gift's name when there is one.
  announcement: string | undefined;
}

export function decideNameSpinner(
  event: GameEvent | null | undefined,
  triggers: GameTriggers,
  rules: readonly GameGiftRule[],
): NameSpinnerDecision {
  const triggered = matchesGameTriggers(event, triggers);
  const rule = findGiftRule(event, rules);
  const action = rule?.action;
  const giftName = typeof event?.giftName === "string" && event.giftName !== "" ? event.giftName : undefined;
  return {
    rule,
    addPlayer: triggered || action === "collect" || action === "collect-spin",
    spin: triggered || action === "spin" || action === "collect-spin",
    announcement: rule ? (giftName ? `${rule.label} · ${giftName}` : rule.label) : undefined,
  };
}

function hasText(value: unknown): value is string {
  return typeof value === "string" && value.trim() !== "";
}

// Picks among the options that can win, each as often as its weight; made once for the many
// picks of one spin. Undefined when no option can win.
export function weightedPicker(options: readonly WheelOption[]): ((random: RandomSource) => WheelOption) | undefined {
  const kept = options.filter((o) => hasText(o.text) && Number.isInteger(o.weight) && o.weight > 0);
  const total = kept.reduce((sum, o) => sum + o.weight, 0);
  if (total === 0) return undefined;
  return (random) => {
    let i = Math.min(total - 1, Math.floor(drawUnit(random) * total));
    for (const option of kept) {
      if (i < option.weight) return option;
      i -= option.weight;
    }
    return kept[kept.length - 1]!; // not reached: the weights add up to the total
  };
}

// An option with a weight of w wins w times in the total of the weights.
export function pickWeighted(options: readonly WheelOption[], random: RandomSource): WheelOption | undefined {
  return weightedPicker(options)?.(random);
}

export function pickUniform(texts: readonly unknown[], random: RandomSource): string | undefined {
  const kept = [...new Set(texts.filter(hasText))];
  if (kept.length === 0) return undefined;
  return kept[Math.min(kept.length - 1, Math.floor(drawUnit(random) * kept.length))];
}
