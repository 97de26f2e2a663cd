// The start page's inline code, run as the page runs it, under fake timers.
import { readFileSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const page = readFileSync(join(dirname(fileURLToPath(import.meta.url)), "../../index.html"), "utf8");
const inlineCode = page.match(/<script>([\s\S]*?)<\/script>/)![1]!;
const body = page.match(/<body>([\s\S]*?)<script>/)![1]!;

const screen = () => document.getElementById("startup-screen");
const ready = () => window.dispatchEvent(new Event("gantrove:ready"));

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout", "performance", "Date"] });
  document.body.innerHTML = body;
  new Function(inlineCode)();
});
afterEach(() => vi.useRealTimers());

describe("start-up screen", () => {
  it("stays 2,800 ms after a ready signal at 300 ms, then fades for 420 ms", () => {
    vi.advanceTimersByTime(300);
    ready();
    vi.advanceTimersByTime(2499);
    expect(screen()!.classList.contains("is-leaving")).toBe(false);
    expect(document.getElementById("app")!.hasAttribute("inert")).toBe(true);
    vi.advanceTimersByTime(1);
    expect(screen()!.classList.contains("is-leaving")).toBe(true);
    expect(screen()!.getAttribute("aria-busy")).toBe("false");
    expect(document.getElementById("app")!.hasAttribute("inert")).toBe(false);
    vi.advanceTimersByTime(419);
    expect(screen()).not.toBeNull();
    vi.advanceTimersByTime(1);
    expect(screen()).toBeNull();
  });

  it("offers help after 12,000 ms and still leaves at once on a late ready signal", () => {
    vi.advanceTimersByTime(12_000);
    expect(screen()!.classList.contains("has-error")).toBe(true);
    expect(document.getElementById("startup-recovery")!.hidden).toBe(false);
    expect(document.getElementById("startup-title")!.textContent).toBe("App startup needs help");
    expect(document.getElementById("startup-message")!.textContent).toBe("The workspace did not finish loading.");
    ready();
    vi.advanceTimersByTime(0);
    expect(screen()!.classList.contains("is-leaving")).toBe(true);
    vi.advanceTimersByTime(420);
    expect(screen()).toBeNull();
  });

  it("dismisses once however often it is asked", () => {
    const remove = vi.spyOn(screen()!, "remove");
    const button = document.getElementById("startup-continue")!;
    button.click();
    button.click();
    ready();
    vi.advanceTimersByTime(20_000);
    expect(remove).toHaveBeenCalledTimes(1);
  });
});
