import { describe, expect, it } from "vitest";
import { parseWellFormedJson, wellFormed } from "../text";

describe("well-formed text", () => {
  it("replaces each lone surrogate by U+FFFD and keeps pairs", () => {
    const cases: [string, string][] = [
      ["\ud800", "\ufffd"],
      ["\udfff", "\ufffd"],
      ["a\ud800b", "a\ufffdb"],
      ["\ud800\ud800", "\ufffd\ufffd"],
      ["\udc00\ud800", "\ufffd\ufffd"],
      ["\ud83d\ude00", "\ud83d\ude00"],
      ["\ud800\ud83d\ude00\udc00", "\ufffd\ud83d\ude00\ufffd"],
      ["plain \ufffd", "plain \ufffd"],
    ];
    for (const [text, expected] of cases) expect(wellFormed(text), JSON.stringify(text)).toBe(expected);
  });

  it("reads JSON with every text and key well formed, a '__proto__' key staying a key", () => {
    const value = parseWellFormedJson('{"a\\udc00":["\\ud800",{"__proto__":"\\udbff","k":1}],"b":"\\\\ud800","__proto__":{"x\\ud800":1}}');
    expect(value).toEqual({ "a\ufffd": ["\ufffd", JSON.parse('{"__proto__":"\\ufffd","k":1}')], b: "\\ud800", ["__proto__"]: { "x\ufffd": 1 } });
    expect(Object.getPrototypeOf(value)).toBe(Object.prototype);
    expect(Object.keys(value as object)).toEqual(["a\ufffd", "b", "__proto__"]);
    expect(() => parseWellFormedJson("{")).toThrow(SyntaxError);
  });
});
