// Chords, accelerators and the registration runs against a fake global-shortcut plug-in.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBridge } from "../../host/tests/fake-bridge";
import { kShortcutEvent } from "../../host/global-shortcut";
import { QuotaStorage } from "../../settings/tests/quota-storage";
import { useStorage } from "../../settings/storage";
import { settle } from "../../shell/tests/dom";
import * as engine from "../engine";
import { readAction, type Action } from "../model";
import {
  handleFallbackKey,
  kShortcutFailedText,
  kShortcutWorksText,
  readChord,
  registerGlobalShortcuts,
  registerShortcutSounds,
  shortcutFailed,
  toAccelerator,
} from "../shortcuts";
import { registerStepKind } from "../steps/kinds";

const key = (k: string, mods = "") => ({
  key: k,
  ctrlKey: mods.includes("c"),
  altKey: mods.includes("a"),
  shiftKey: mods.includes("s"),
  metaKey: mods.includes("m"),
});

describe("chords", () => {
  it.each([
    ["k", "", ""],
    ["k", "c", "Ctrl+K"],
    ["F5", "", "F5"],
    ["F13", "c", ""],
    ["ArrowUp", "c", ""],
    ["Enter", "", ""],
    ["A", "s", "Shift+A"],
    ["!", "s", "Shift+!"],
    ["F12", "cams", "Ctrl+Alt+Shift+Meta+F12"],
    ["Control", "c", ""],
  ])("%s with %j records %j", (k, mods, chord) => {
    expect(readChord(key(k, mods))).toBe(chord);
  });

  it("become accelerators part by part", () => {
    expect(toAccelerator("Ctrl+Alt+Shift+Meta+F12")).toBe("CommandOrControl+Alt+Shift+Super+F12");
    expect(toAccelerator("Alt+F5")).toBe("Alt+F5");
  });
});

// One bridge for the file: the window listens for presses once, as in the application.
const bridge = new FakeBridge();

// A plug-in that grants every accelerator except those listed as held by another program.
function plugin(held: string[] = []) {
  const registered = new Map<string, number>();
  let next = 1;
  bridge.calls.length = 0;
  bridge
    .on("plugin:global-shortcut|unregister_all", () => {
      registered.clear();
      return null;
    })
    .on("plugin:global-shortcut|register", ({ shortcut }: { shortcut: string }) => {
      if (held.includes(shortcut)) throw "taken";
      registered.set(shortcut, next);
      return next++;
    })
    .on("plugin:global-shortcut|is_registered", ({ shortcut }: { shortcut: string }) => registered.has(shortcut))
    .install();
  const press = (shortcut: string, state = "Pressed") =>
    bridge.deliver(kShortcutEvent, { shortcut, id: registered.get(shortcut), state });
  return { bridge, registered, press, runs: () => bridge.commands().filter((c) => c.endsWith("unregister_all")).length };
}

let nextId = 0;
function manual(hotkey: string, extra: Partial<Action> = {}): Action {
  return readAction({
    id: `m${nextId++}`,
    name: hotkey,
    trigger: "manual",
    enabled: true,
    minGiftQuantity: 1,
    hotkey,
    steps: [{ id: "s", type: "obsScene", value: hotkey }],
    ...extra,
  })!;
}

const ran: string[] = [];

beforeEach(() => {
  vi.useFakeTimers();
  useStorage(new QuotaStorage());
  ran.length = 0;
  registerStepKind({
    type: "obsScene",
    label: "Fake",
    create: () => ({ value: "" }),
    run: async (step) => void ran.push(step.value),
  });
  document.body.innerHTML = "";
});

afterEach(() => {
  vi.useRealTimers();
  FakeBridge.uninstall();
});

async function registered(): Promise<void> {
  await vi.advanceTimersByTimeAsync(180);
  await settle(30);
}

describe("registration", () => {
  it("folds three saves within 100 ms into one run", async () => {
    const fake = plugin();
    for (let i = 0; i < 3; i++) {
      engine.saveActions([manual("Ctrl+K")]);
      registerGlobalShortcuts();
      await vi.advanceTimersByTimeAsync(40);
    }
    await registered();
    expect(fake.runs()).toBe(1);
    expect([...fake.registered.keys()]).toEqual(["CommandOrControl+K"]);
  });

  it("gives a shared chord to the first action, reports the others and skips disabled and non-manual ones", async () => {
    const fake = plugin(["Alt+F5"]);
    const first = manual("Ctrl+K");
    const second = manual("Ctrl+K");
    const held = manual("Alt+F5");
    const off = manual("F9", { enabled: false });
    const live = manual("F10", { trigger: "follow" });
    engine.saveActions([first, second, held, off, live]);
    document.body.innerHTML = `<p data-hotkey-status="${first.id}"></p><p data-hotkey-status="${second.id}"></p><p data-hotkey-status="${held.id}"></p>`;
    registerGlobalShortcuts();
    await registered();
    expect([...fake.registered.keys()]).toEqual(["CommandOrControl+K"]);
    expect([first, second, held].map((a) => shortcutFailed(a.id))).toEqual([false, true, true]);
    expect([...document.querySelectorAll("p")].map((p) => p.textContent)).toEqual([kShortcutWorksText, kShortcutFailedText, kShortcutFailedText]);
  });

  it("registers library sounds after the actions, skipping chords already taken", async () => {
    const fake = plugin();
    const played: string[] = [];
    registerShortcutSounds({
      sounds: () => [{ id: "horn", shortcut: "Ctrl+K" }, { id: "bell", shortcut: "F8" }, { id: "plain" }],
      play: (id) => played.push(id),
    });
    engine.saveActions([manual("Ctrl+K")]);
    registerGlobalShortcuts();
    await registered();
    expect([...fake.registered.keys()]).toEqual(["CommandOrControl+K", "F8"]);
    fake.press("F8");
    fake.press("F8", "Released");
    expect(played).toEqual(["bell"]);
    registerShortcutSounds({ sounds: () => [], play: () => {} });
  });
});

describe("a press", () => {
  it("runs the saved action only on Pressed, and nothing once the action changed", async () => {
    const fake = plugin();
    const action = manual("Ctrl+K");
    engine.saveActions([action]);
    registerGlobalShortcuts();
    await registered();
    fake.press("CommandOrControl+K", "Released");
    fake.press("CommandOrControl+K");
    await settle();
    expect(ran).toEqual(["Ctrl+K"]);
    // Saved again with another chord: the old registration's press does nothing.
    engine.saveActions([{ ...action, hotkey: "Ctrl+J" }]);
    fake.press("CommandOrControl+K");
    await settle();
    expect(ran).toEqual(["Ctrl+K"]);
  });

  it("does nothing while a text field of this window has the focus", async () => {
    const fake = plugin();
    engine.saveActions([manual("F9")]);
    registerGlobalShortcuts();
    await registered();
    document.body.innerHTML = "<input id='field' /><button id='button'>b</button>";
    vi.spyOn(document, "hasFocus").mockReturnValue(true);
    document.getElementById("field")!.focus();
    fake.press("F9");
    await settle();
    expect(ran).toEqual([]);
    document.getElementById("button")!.focus();
    fake.press("F9");
    await settle();
    expect(ran).toEqual(["F9"]);
  });
});

describe("outside the host", () => {
  it("runs the first matching manual action from the page, never from a text field", async () => {
    engine.saveActions([manual("F9", { enabled: false }), manual("F9", { steps: [{ id: "s", type: "obsScene", value: "second" }] })]);
    document.body.innerHTML = "<textarea></textarea>";
    const typed = new KeyboardEvent("keydown", { key: "F9", cancelable: true });
    Object.defineProperty(typed, "target", { value: document.querySelector("textarea") });
    handleFallbackKey(typed);
    const pressed = new KeyboardEvent("keydown", { key: "F9", cancelable: true });
    Object.defineProperty(pressed, "target", { value: document.body });
    handleFallbackKey(pressed);
    await settle();
    expect(ran).toEqual(["second"]);
    expect(pressed.defaultPrevented).toBe(true);
  });
});
