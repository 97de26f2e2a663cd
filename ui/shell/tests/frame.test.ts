// Dialogs, the toast and the text helpers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { confirmDialog, promptName, showDialog } from "../dialog";
import { cutText, escapeHtml } from "../text";
import { showToast } from "../toast";
import { answerDialog, freshWindow, openDialog, text } from "./dom";

beforeEach(() => freshWindow());

describe("dialog", () => {
  it("focuses cancel for a confirmation and answers false to Escape", async () => {
    const answer = confirmDialog("Discard changes?");
    expect(document.activeElement).toBe(openDialog()!.querySelector("[data-dialog-cancel]"));
    expect(openDialog()!.querySelector("h2")!.textContent).toBe("Please confirm");
    expect(openDialog()!.querySelector("[type=submit]")!.textContent!.trim()).toBe("Continue");
    openDialog()!.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    expect(await answer).toBe(false);
    expect(openDialog()).toBeNull();
  });

  it.each([
    ["Escape", undefined, null],
    ["confirm", "", "Untitled wheel"],
    ["confirm", "Friday wheel", "Friday wheel"],
  ])("a name prompt answered with %s %j gives %j", async (how, typed, expected) => {
    const answer = promptName("Name this wheel", "Untitled wheel", "Wheel name");
    const field = openDialog()!.querySelector("input")!;
    expect(document.activeElement).toBe(field);
    expect(field.maxLength).toBe(80);
    expect(openDialog()!.querySelector(".app-dialog__message")!.textContent).toBe("Enter a name to continue.");
    if (how === "Escape") openDialog()!.dispatchEvent(new Event("cancel"));
    else answerDialog("confirm", typed);
    expect(await answer).toBe(expected);
  });

  it("answers once: later clicks change nothing", async () => {
    const answer = showDialog("Title", "Message", { confirmLabel: "Yes" });
    const dialog = openDialog()!;
    const [cancel, confirm] = dialog.querySelectorAll("button");
    confirm!.click();
    cancel!.click();
    dialog.dispatchEvent(new Event("cancel"));
    expect(await answer).toBe(true);
    expect(document.querySelectorAll("dialog")).toHaveLength(0);
  });
});

describe("toast", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("a second toast 2 s later replaces the first and stays 2,600 ms from its own start", () => {
    const toast = document.getElementById("toast")!;
    showToast("First");
    vi.advanceTimersByTime(2000);
    showToast("Second");
    expect(text("toast")).toBe("Second");
    vi.advanceTimersByTime(2599);
    expect(toast.classList.contains("is-visible")).toBe(true);
    vi.advanceTimersByTime(1);
    expect(toast.classList.contains("is-visible")).toBe(false);
  });
});

describe("text helpers", () => {
  it("escapes the five markup characters", () => {
    expect(escapeHtml(`<a href="x" title='y'>&</a>`)).toBe("&lt;a href=&quot;x&quot; title=&#39;y&#39;&gt;&amp;&lt;/a&gt;");
  });

  it.each([
    ["short", 32, "short"],
    ["abcd", 4, "abcd"],
    ["abc😀", 4, "abc"],
    ["ab😀", 4, "ab😀"],
    ["😀😀", 3, "😀"],
  ])("cuts %j to %i without splitting a pair", (input, max, expected) => {
    expect(cutText(input, max)).toBe(expected);
  });
});
