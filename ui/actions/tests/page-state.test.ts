// The actions page's working copy: edits, commands and saving, and that whatever an edit stores
// reads back after a save.
import { html, render } from "lit-html";
import { beforeEach, describe, expect, it, vi } from "vitest";
import { QuotaStorage } from "../../settings/tests/quota-storage";
import { useStorage } from "../../settings/storage";
import { loadProfileStore } from "../../settings/store";
import * as engine from "../engine";
import { kActionsKey, kCooldownsKey, parseActions, readAction, type Action, type StepType } from "../model";
import { kBasicStepKinds } from "../steps/basic";
import { registerStepKind, registeredStepKinds } from "../steps/kinds";
import { speakStep } from "../steps/speak";
import { kMediaStepKinds } from "../../sounds/steps";
import * as state from "../page/state";
import { selectedActionId } from "../page/selection";

const toasts = vi.hoisted(() => [] as string[]);
vi.mock("../../shell/toast", () => ({ showToast: (text: string) => toasts.push(text) }));

let storage: QuotaStorage;

function stored(id: string, extra: Record<string, unknown> = {}): Action {
  return readAction({ id, name: id, trigger: "gift", enabled: true, minGiftQuantity: 1, steps: [], ...extra })!;
}

function withSaved(...actions: Action[]): void {
  expect(engine.saveActions(actions)).toBe(true);
  state.takeWorkingCopy();
}

function copy(id: string): Action {
  return state.workingCopy().find((a) => a.id === id)!;
}

beforeEach(() => {
  storage = new QuotaStorage();
  useStorage(storage);
  loadProfileStore();
  engine.loadCooldowns();
  toasts.length = 0;
  registerStepKind(speakStep);
  for (const kind of [...kBasicStepKinds, ...kMediaStepKinds]) registerStepKind(kind);
});

describe("edits", () => {
  it("set a trigger's mode on every action of that trigger and take it over on a trigger change", () => {
    withSaved(stored("g1"), stored("g2"), stored("f1", { trigger: "follow", triggerMode: "random" }), stored("m", { trigger: "manual", hotkey: "Ctrl+K" }));
    state.actionEdits.mode(copy("g1"), "random");
    expect(state.workingCopy().map((a) => a.triggerMode)).toEqual(["random", "random", "random", "all"]);
    state.actionEdits.mode(copy("g2"), "first");
    expect(copy("g1").triggerMode).toBe("all");
    // A manual action with a shortcut switched to follow: the shortcut goes, the mode comes along.
    state.actionEdits.trigger(copy("m"), "follow");
    expect(copy("m")).toMatchObject({ hotkey: "", triggerMode: "random" });
  });

  it.each([
    ["   ", "Untitled action"],
    ["x".repeat(45), "x".repeat(40)],
    [`${"x".repeat(39)}😀`, "x".repeat(39)],
    ["  Welcome  ", "Welcome"],
  ])("name %j becomes %j", (text, name) => {
    withSaved(stored("a"));
    state.actionEdits.name(copy("a"), text);
    expect(copy("a").name).toBe(name);
  });

  it.each([
    ["minGiftQuantity", "", 1],
    ["minGiftQuantity", "250000", 100000],
    ["minGiftQuantity", "Infinity", 1],
    ["minGiftCoins", "2.9", 2],
    ["minGiftCoins", "0", 1],
    ["minGiftCoins", "NaN", 1],
    ["cooldownSeconds", "1e400", 0],
    ["cooldownSeconds", "-4", 0],
    ["cooldownSeconds", "4000", 3600],
  ] as const)("%s from %j is %d", (field, text, value) => {
    withSaved(stored("a"));
    state.actionEdits[field](copy("a"), text);
    expect(copy("a")[field]).toBe(value);
  });

  it("make screens and display seconds whole numbers in range", () => {
    expect(["2.5", "NaN", "99", "-1", ""].map(state.screenNumber)).toEqual([3, 1, 10, 1, 1]);
    expect(["2.5", "Infinity", "0.2", "90", ""].map(state.displaySeconds)).toEqual([3, 5, 1, 60, 5]);
  });
});

describe("commands", () => {
  it("create with the trigger's mode, and add nothing for an empty name or at 50 actions", () => {
    withSaved(stored("g1", { triggerMode: "random" }));
    expect(state.createAction("  ", "gift")).toBeUndefined();
    const created = state.createAction(" Boost ", "gift")!;
    expect(created).toMatchObject({ name: "Boost", triggerMode: "random", giftMatchType: "any_gift", steps: [] });
    expect(selectedActionId()).toBe(created.id);
    expect(state.hasUnsavedEdits()).toBe(true);
    withSaved(...Array.from({ length: 50 }, (_, i) => stored(`a${i}`)));
    expect(state.createAction("one more", "gift")).toBeUndefined();
    expect(state.duplicateAction(copy("a0"))).toBeUndefined();
  });

  it("duplicate Welcome as Welcome copy without its shortcut and with new step ids", () => {
    withSaved(stored("w", { name: "Welcome", trigger: "manual", hotkey: "F9", steps: [{ id: "s1", type: "delay", value: "1" }] }));
    const duplicate = state.duplicateAction(copy("w"))!;
    expect(duplicate).toMatchObject({ name: "Welcome copy", hotkey: "" });
    expect(duplicate.id).not.toBe("w");
    expect(duplicate.steps[0]!.id).not.toBe("s1");
  });

  it("move steps within the list only, and add at most 30", () => {
    withSaved(stored("a"));
    const action = copy("a");
    for (const type of ["delay", "notification"] as StepType[]) state.addStep(action, type);
    state.moveStep(action, 0, -1);
    state.moveStep(action, 1, 1);
    expect(action.steps.map((s) => s.type)).toEqual(["delay", "notification"]);
    state.moveStep(action, 0, 1);
    expect(action.steps.map((s) => s.type)).toEqual(["notification", "delay"]);
    while (action.steps.length < 30) state.addStep(action, "delay");
    expect(state.addStep(action, "delay")).toBe(false);
    expect(state.addStep(copy("a"), "obsScene")).toBe(false);
  });

  it("delete an action and save: its cooldown entry goes", () => {
    withSaved(stored("a", { cooldownSeconds: 60 }), stored("b", { cooldownSeconds: 60 }));
    engine.cooldownEnds().set("a", Date.now() + 30_000).set("b", Date.now() + 30_000);
    state.deleteAction(copy("a"));
    expect(selectedActionId()).toBe("b");
    expect(state.saveWorkingCopy()).toBe(true);
    expect(Object.keys(JSON.parse(storage.getItem(`${kCooldownsKey}.default`)!))).toEqual(["b"]);
    expect(toasts).toEqual(["Action saved on this device."]);
    expect(state.hasUnsavedEdits()).toBe(false);
  });

  it("keep the saved list and the edits when the write fails", () => {
    withSaved(stored("a"));
    state.toggleAction(copy("a"));
    storage.refuse = true;
    expect(state.saveWorkingCopy()).toBe(false);
    expect(engine.savedAction("a")!.enabled).toBe(true);
    expect(state.hasUnsavedEdits()).toBe(true);
    expect(toasts).toEqual(["Actions could not be saved on this device."]);
  });
});

// Every field a step kind offers, set to the awkward values a person can type, must leave an
// action that reads back after a save. Kinds joining the table join this test.
describe("whatever an edit stores reads back", () => {
  const kAwkward = ["", "NaN", "Infinity", "-Infinity", "2.5", "1e400", "-1", "x".repeat(700), "😀".repeat(300)];

  // Types one text into every field of every step, as a person would.
  function fillEveryField(action: Action, text: string): void {
    const host = document.createElement("div");
    for (const step of action.steps) {
      const kind = registeredStepKinds().find((k) => k.type === step.type)!;
      render(html`${kind.field?.({ step, update: (fields) => Object.assign(step, fields) })}`, host);
      // A file picker takes no typed text: a chosen image's name is cut where it is stored.
      for (const control of host.querySelectorAll<HTMLInputElement>("input:not([type=file]), textarea, select")) {
        control.value = text;
        control.dispatchEvent(new Event("input", { bubbles: true }));
        control.dispatchEvent(new Event("change", { bubbles: true }));
      }
    }
  }

  // Saved and read back after each text, so a value that only one text breaks is not overwritten
  // by the next before it is checked.
  it("for every step kind and every action field", () => {
    withSaved(stored("a", { trigger: "manual" }));
    const action = copy("a");
    for (const kind of registeredStepKinds()) state.addStep(action, kind.type);
    for (const text of kAwkward) {
      fillEveryField(action, text);
      state.actionEdits.minGiftQuantity(action, text);
      state.actionEdits.minGiftCoins(action, text);
      state.actionEdits.cooldownSeconds(action, text);
      state.actionEdits.name(action, text);
      expect(state.saveWorkingCopy()).toBe(true);
      const read = parseActions(storage.getItem(`${kActionsKey}.default`));
      expect(read, `after typing ${text.slice(0, 12)}`).toHaveLength(1);
      expect(read[0]!.steps).toHaveLength(registeredStepKinds().length);
    }
  });
});
