// What an event does to the games, and the picks.
import { describe, expect, it } from "vitest";
import { decideNameSpinner, findGiftRule, matchesGameTriggers, pickUniform, pickWeighted } from "../rules";
import type { GameGiftRule, GameTriggers, WheelOption } from "../settings";

const triggers = (over: Partial<GameTriggers> = {}): GameTriggers => ({ follow: true, giftAny: false, giftId: "", minGiftCoins: 0, ...over });
const rule = (over: Partial<GameGiftRule> = {}): GameGiftRule => ({ id: "r", label: "Rose round", giftId: "", minGiftCoins: 0, action: "collect", ...over });
const gift = (giftId: string, giftCoins?: number, more: Record<string, unknown> = {}) => ({ type: "gift", username: "ann", giftId, giftCoins, ...more });

describe("triggers", () => {
  it.each([
    ["no event", undefined, triggers(), false],
    ["a type that is not text", { type: 5 }, triggers(), false],
    ["a follow, follow on", { type: "follow" }, triggers(), true],
    ["a follow, follow off", { type: "follow" }, triggers({ follow: false }), false],
    ["a like", { type: "like" }, triggers({ giftAny: true }), false],
    ["any gift", gift("1"), triggers({ giftAny: true }), true],
    ["the gift id", gift("5655"), triggers({ giftId: "5655" }), true],
    ["another gift id", gift("5656"), triggers({ giftId: "5655" }), false],
    ["coins at the minimum", gift("1", 100), triggers({ minGiftCoins: 100 }), true],
    ["coins below, quantity ignored", gift("1", 99, { quantity: 50 }), triggers({ minGiftCoins: 100 }), false],
    ["no coins known", gift("1"), triggers({ minGiftCoins: 1 }), false],
    ["coin test off at 0", gift("1", 5000), triggers({ minGiftCoins: 0 }), false],
  ])("%s", (_name, event, t, expected) => {
    expect(matchesGameTriggers(event, t)).toBe(expected);
  });
});

describe("gift rules", () => {
  it.each([
    ["a rule with neither gift id nor coins never matches", gift("5655", 10), [rule()], undefined],
    ["not a gift", { type: "follow" }, [rule({ giftId: "5655" })], undefined],
    ["rules that are not a list", gift("5655"), "rules", undefined],
    ["gift id and coins: both must hold", gift("5655", 9), [rule({ giftId: "5655", minGiftCoins: 10 })], undefined],
    ["gift id and coins: that gift at the value", gift("5655", 10), [rule({ giftId: "5655", minGiftCoins: 10 })], 0],
    ["another gift at the value", gift("1", 10), [rule({ giftId: "5655", minGiftCoins: 10 })], undefined],
    ["coins alone, any gift", gift("1", 10), [rule({ minGiftCoins: 10 })], 0],
    ["the first match wins", gift("5655", 500), [rule(), rule({ minGiftCoins: 100 }), rule({ giftId: "5655" })], 1],
  ])("%s", (_name, event, rules, index) => {
    const found = findGiftRule(event, rules);
    expect(found).toBe(index === undefined ? undefined : (rules as GameGiftRule[])[index]);
  });
});

describe("name spinner decision", () => {
  const rose = (action: GameGiftRule["action"]) => [rule({ giftId: "5655", action })];
  it.each([
    ["a follow with the default triggers", { type: "follow" }, triggers(), [], true, true, undefined],
    ["trigger and a collect rule: add and spin, the rule announces", gift("5655", 1, { giftName: "Rose" }), triggers({ giftAny: true }), rose("collect"), true, true, "Rose round · Rose"],
    ["collect only", gift("5655"), triggers({ follow: false }), rose("collect"), true, false, "Rose round"],
    ["spin only", gift("5655", 1, { giftName: "" }), triggers(), rose("spin"), false, true, "Rose round"],
    ["collect and spin", gift("5655"), triggers(), rose("collect-spin"), true, true, "Rose round"],
    ["the trigger alone has no announcement", gift("1"), triggers({ giftAny: true }), rose("spin"), true, true, undefined],
    ["nothing", gift("1"), triggers(), rose("spin"), false, false, undefined],
  ])("%s", (_name, event, t, rules, add, spin, announcement) => {
    const decision = decideNameSpinner(event, t, rules);
    expect([decision.addPlayer, decision.spin, decision.announcement]).toEqual([add, spin, announcement]);
  });
});

describe("picks", () => {
  const option = (text: string, weight: number): WheelOption => ({ id: text, text, color: "#27c9df", weight });
  const fixed = (u: number) => () => u;

  it("weights 1, 1 and 2: the third wins exactly half of an even walk over u", () => {
    const options = [option("a", 1), option("b", 1), option("c", 2)];
    const wins = { a: 0, b: 0, c: 0 };
    for (let k = 0; k < 1000; k++) wins[pickWeighted(options, fixed(k / 1000))!.text as "a" | "b" | "c"]++;
    expect(wins).toEqual({ a: 250, b: 250, c: 500 });
  });

  it.each([
    ["u below 0 is the first", -3, "a"],
    ["u of 1 is the last", 1, "c"],
    ["u not a number is the first", Number.NaN, "a"],
  ])("%s", (_name, u, text) => {
    expect(pickWeighted([option("a", 1), option("b", 1), option("c", 2)], fixed(u))!.text).toBe(text);
  });

  it("weight 0, a fraction and blank text never win; nothing left picks nothing", () => {
    const options = [option("zero", 0), option("half", 0.5), option(" \t", 5), option("only", 3)];
    for (const u of [0, 0.5, 0.99]) expect(pickWeighted(options, fixed(u))!.text).toBe("only");
    expect(pickWeighted([option("zero", 0), option(" ", 1)], fixed(0))).toBeUndefined();
  });

  it("uniform: distinct texts in first order, blanks and non-text left out", () => {
    const texts = ["ann", " ", "bob", "ann", 7, "cy"];
    expect([0, 0.34, 0.67, 1].map((u) => pickUniform(texts, fixed(u)))).toEqual(["ann", "bob", "cy", "cy"]);
    expect(pickUniform([" ", ""], fixed(0))).toBeUndefined();
  });
});
