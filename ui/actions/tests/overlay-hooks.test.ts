// Overlays' goals and countdowns reach the action engine through their registration points once the
// actions feature has joined the shell: the menus list the actions of the trigger, and a goal runs
// only the action chosen for it.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { QuotaStorage } from "../../settings/tests/quota-storage";
import { useStorage } from "../../settings/storage";
import { loadProfileStore } from "../../settings/store";
import { overlayHook } from "../../overlays/hooks";
import type { TriggerEvent } from "../../overlays/metrics";
import * as engine from "../engine";
import { readAction, type Action } from "../model";
import { registerStepKind } from "../steps/kinds";
import "../register";
import { soon } from "../../shell/tests/wait";

vi.mock("../../shell/toast", () => ({ showToast: () => {} }));

const ran: string[] = [];

beforeEach(() => {
  useStorage(new QuotaStorage());
  loadProfileStore();
  ran.length = 0;
  registerStepKind({
    type: "obsScene",
    label: "Fake",
    create: () => ({ value: "" }),
    run: (step) => {
      ran.push(step.value);
      return Promise.resolve();
    },
  });
});

function action(id: string, trigger: Action["trigger"], enabled = true): Action {
  const steps = [{ id: "s", type: "obsScene", value: id }];
  return readAction({ id, name: `Act ${id}`, trigger, enabled, minGiftQuantity: 1, steps })!;
}

describe("overlay hooks filled by the actions feature", () => {
  it("offers the actions of the trigger, disabled ones marked, and runs only the chosen one", async () => {
    const saved = [
      action("g1", "likesGoalReached"),
      action("g2", "likesGoalReached", false),
      action("t", "timerFinished"),
      action("f", "follow"),
    ];
    expect(engine.saveActions(saved)).toBe(true);
    expect(overlayHook("actionChoices")?.("likesGoalReached")).toEqual([
      { id: "g1", name: "Act g1", enabled: true },
      { id: "g2", name: "Act g2", enabled: false },
    ]);
    expect(overlayHook("actionChoices")?.("timerFinished")?.map((choice) => choice.id)).toEqual(["t"]);
    const event: TriggerEvent = {
      id: "goal-x-100",
      type: "like",
      username: "me",
      nickname: "me",
      timestamp: 1,
      test: false,
      message: "goal",
    };
    overlayHook("runTriggeredActions")?.("likesGoalReached", event, "g1");
    overlayHook("runTriggeredActions")?.("likesGoalReached", event, "g2");
    await soon(() => expect(ran).toEqual(["g1"]));
  });
});
