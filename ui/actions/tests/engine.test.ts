// The action engine with a fake clock, a fake random source and fake step kinds: selection, gift
// rules, cooldowns, the running set, step failures, profile switches and placeholders.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBridge } from "../../host/tests/fake-bridge";
import type { LiveEventRecord } from "../../live/record";
import { QuotaStorage } from "../../settings/tests/quota-storage";
import { useStorage } from "../../settings/storage";
import { loadProfileStore } from "../../settings/store";
import { settle } from "../../shell/tests/dom";
import * as engine from "../engine";
import { fillPlaceholders } from "../placeholders";
import { kCooldownsKey, readAction, type Action } from "../model";
import { delayStep, keystrokeStep, notificationStep, programStep } from "../steps/basic";
import { registerStepKind, type StepContext } from "../steps/kinds";

const toasts = vi.hoisted(() => [] as string[]);
vi.mock("../../shell/toast", () => ({ showToast: (text: string) => toasts.push(text) }));

let storage: QuotaStorage;
// What the fake kinds saw, in order.
const ran: string[] = [];
// Work a fake "speak" step waits for: it ends when the test finishes or removes it.
const pending: { name: string; finish: () => void; fail: () => void }[] = [];

function profiles(active: string): void {
  storage.setItem(
    "gantrove.profile-store",
    JSON.stringify({
      version: 1,
      profiles: [
        { id: "default", name: "One", icon: "A", color: "#000000" },
        { id: "two", name: "Two", icon: "B", color: "#000000" },
      ],
      defaultId: "default",
      activeId: active,
    }),
  );
  loadProfileStore();
}

beforeEach(() => {
  vi.useFakeTimers({ now: 1_000_000 });
  storage = new QuotaStorage();
  useStorage(storage);
  profiles("default");
  engine.loadCooldowns();
  toasts.length = 0;
  ran.length = 0;
  pending.length = 0;
  for (const kind of [delayStep, notificationStep, keystrokeStep, programStep]) registerStepKind(kind);
  // A fake step that records its filled value; "boom" throws at once.
  registerStepKind({
    type: "obsScene",
    label: "Fake",
    create: () => ({ value: "" }),
    run: (step, context: StepContext) => {
      if (step.value === "boom") throw new Error("boom");
      ran.push(context.fill(step.value));
      return Promise.resolve();
    },
  });
  // A fake step whose work is held until the test ends it, as speech holds a spoken line.
  registerStepKind({
    type: "speak",
    label: "Fake speech",
    create: () => ({ value: "" }),
    run: (step) =>
      new Promise<void>((resolve, reject) => {
        pending.push({ name: step.value, finish: resolve, fail: () => reject(new Error("full")) });
      }),
  });
});

afterEach(async () => {
  for (const work of pending) work.finish();
  await vi.runAllTimersAsync();
  vi.useRealTimers();
  FakeBridge.uninstall();
});

let nextId = 0;
type StepFields = { type: string; value: string; [field: string]: unknown };
function action(fields: Omit<Partial<Action>, "steps"> & { steps?: StepFields[] } = {}): Action {
  const { steps = [{ type: "obsScene", value: fields.name ?? "run" }], ...rest } = fields;
  return readAction({
    id: `a${nextId++}`,
    name: "Act",
    trigger: "follow",
    enabled: true,
    minGiftQuantity: 1,
    ...rest,
    steps: steps.map((s, i) => ({ id: `s${i}`, ...s })),
  })!;
}

function save(...actions: Action[]): Action[] {
  expect(engine.saveActions(actions)).toBe(true);
  return actions;
}

function record(type: LiveEventRecord["type"], extra: Partial<LiveEventRecord> = {}): LiveEventRecord {
  return { id: "r", type, username: "viewer", timestamp: Date.now(), test: false, ...extra };
}

describe("gift rules", () => {
  it.each([
    ["min_coins 100: a 20-coin gift sent 5 times", { giftMatchType: "min_coins", minGiftCoins: 100 }, { giftCoins: 20, quantity: 5 }, true],
    ["min_coins 100: a 20-coin gift sent 4 times", { giftMatchType: "min_coins", minGiftCoins: 100 }, { giftCoins: 20, quantity: 4 }, false],
    ["min_coins: a record without coins", { giftMatchType: "min_coins", minGiftCoins: 1 }, { quantity: 5 }, false],
    ["any_gift: a record without a gift id", { giftMatchType: "any_gift" }, { giftId: undefined }, false],
    ["exact_gift: the same id", { giftId: "5655" }, {}, true],
    ["exact_gift: another id", { giftId: "1" }, {}, false],
    ["a quantity under the minimum", { giftMatchType: "any_gift", minGiftQuantity: 3 }, { quantity: 2 }, false],
    ["a missing quantity counts as 1", { giftMatchType: "any_gift", minGiftQuantity: 1 }, { quantity: undefined }, true],
  ] as const)("%s", async (_, fields, extra, runs) => {
    save(action({ trigger: "gift", name: "gift", ...(fields as Partial<Action>) }));
    await engine.runActionsForEvent(record("gift", { giftId: "5655", quantity: 1, ...extra }));
    expect(ran).toEqual(runs ? ["gift"] : []);
  });
});

describe("choosing the actions of one trigger", () => {
  it("runs one at random when the first candidate is in random mode, and a lone candidate always", async () => {
    const [first] = save(action({ name: "one", triggerMode: "random" }), action({ name: "two" }), action({ name: "three" }));
    vi.spyOn(Math, "random").mockReturnValue(0.5);
    await engine.runActionsForEvent(record("follow"));
    expect(ran).toEqual(["two"]);
    save(first!);
    vi.spyOn(Math, "random").mockReturnValue(0.99);
    await engine.runActionsForEvent(record("follow"));
    expect(ran).toEqual(["two", "one"]);
  });

  it("runs every candidate one after another, each to its end", async () => {
    save(action({ name: "one", steps: [{ type: "speak", value: "one" }, { type: "obsScene", value: "one done" }] }), action({ name: "two" }));
    const done = engine.runActionsForEvent(record("follow"));
    await settle();
    expect(ran).toEqual([]);
    pending[0]!.finish();
    await done;
    expect(ran).toEqual(["one done", "two"]);
  });

  it("skips disabled actions, actions of another trigger and actions without steps", async () => {
    save(action({ enabled: false }), action({ trigger: "share" }), action({ steps: [] }), action({ name: "kept" }));
    await engine.runActionsForEvent(record("follow"));
    expect(ran).toEqual(["kept"]);
    expect(toasts).toEqual(["“kept” finished."]);
  });

  it("limits goal and timer runs to the given action and skips the cooldown only when forced", async () => {
    const [goal] = save(
      action({ name: "goal", trigger: "likesGoalReached", cooldownSeconds: 60 }),
      action({ name: "other goal", trigger: "likesGoalReached" }),
      action({ name: "timer", trigger: "timerFinished" }),
    );
    const like = record("like");
    await engine.runTriggeredActions("likesGoalReached", like, goal!.id);
    await engine.runTriggeredActions("likesGoalReached", like, goal!.id);
    expect(ran).toEqual(["goal"]);
    await engine.runTriggeredActions("likesGoalReached", like, goal!.id, true);
    await engine.runTriggeredActions("timerFinished", like);
    expect(ran).toEqual(["goal", "goal", "timer"]);
  });
});

describe("cooldowns", () => {
  it("hold a 10-second action for 10 seconds; a test run in between runs it without moving the end", async () => {
    const [a] = save(action({ cooldownSeconds: 10 }));
    await engine.runActionsForEvent(record("follow"));
    expect(JSON.parse(storage.getItem(`${kCooldownsKey}.default`)!)).toEqual({ [a!.id]: 1_010_000 });
    vi.advanceTimersByTime(5_000);
    await engine.runActionsForEvent(record("follow"));
    await engine.runActionsForEvent(record("follow", { test: true }));
    expect(engine.cooldownEnds().get(a!.id)).toBe(1_010_000);
    vi.advanceTimersByTime(5_000);
    await engine.runActionsForEvent(record("follow"));
    expect(ran).toEqual(["run", "run", "run"]);
    expect(engine.cooldownEnds().get(a!.id)).toBe(1_020_000);
  });

  it("start before the first step, so a failed run still holds it, and a failed write is ignored", async () => {
    const [a] = save(action({ cooldownSeconds: 30, steps: [{ type: "obsScene", value: "boom" }] }));
    storage.refuse = true;
    await engine.runAction(a!, record("follow"));
    expect(toasts).toEqual(["“Act” stopped because a step failed."]);
    await engine.runAction(a!, record("follow"));
    expect(toasts).toHaveLength(1);
  });
});

describe("the running set", () => {
  it("drops a trigger that finds the action running, also on the same turn of the script", async () => {
    const [a] = save(action({ steps: [{ type: "speak", value: "x" }] }));
    const first = engine.runAction(a!, record("follow"));
    const second = engine.runAction(a!, record("follow"));
    await engine.runActionsForEvent(record("follow"));
    expect(pending).toHaveLength(1);
    expect(engine.isRunning(a!.id)).toBe(true);
    pending[0]!.finish();
    await Promise.all([first, second]);
    expect(engine.isRunning(a!.id)).toBe(false);
    expect(toasts).toEqual(["“Act” finished."]);
  });

  it("drops a follow during a delay step", async () => {
    const [a] = save(action({ steps: [{ type: "delay", value: "2" }, { type: "obsScene", value: "after" }] }));
    const run = engine.runAction(a!, record("follow"));
    await vi.advanceTimersByTimeAsync(1_000);
    await engine.runActionsForEvent(record("follow"));
    await vi.advanceTimersByTimeAsync(1_000);
    await run;
    expect(ran).toEqual(["after"]);
  });

  it("is left when a step throws, when a step fails and when a step's work is removed unfinished", async () => {
    const throwing = action({ steps: [{ type: "obsScene", value: "boom" }] });
    const failing = action({ steps: [{ type: "speak", value: "full" }] });
    const removed = action({ steps: [{ type: "speak", value: "dropped" }, { type: "obsScene", value: "went on" }] });
    save(throwing, failing, removed);
    await engine.runAction(throwing, record("follow"));
    const fail = engine.runAction(failing, record("follow"));
    const remove = engine.runAction(removed, record("follow"));
    pending[0]!.fail();
    // Speech resolves a line it drops unspoken: the run goes on.
    pending[1]!.finish();
    await Promise.all([fail, remove]);
    expect(toasts).toEqual(["“Act” stopped because a step failed.", "“Act” stopped because a step failed.", "“Act” finished."]);
    expect(ran).toEqual(["went on"]);
    for (const a of [throwing, failing, removed]) expect(engine.isRunning(a.id)).toBe(false);
  });

  it("fails a step whose kind is not in this build, and says when an action has no steps", async () => {
    const [a, empty] = save(action({ steps: [{ type: "light", value: "#000000", deviceId: "d", brightness: 5 } as never] }), action({ name: "Empty", steps: [] }));
    await engine.runAction(a!, record("follow"));
    await engine.runAction(empty!, record("follow"));
    expect(toasts).toEqual(["“Act” stopped because a step failed.", "“Empty” has no steps yet."]);
  });
});

describe("a profile switch", () => {
  it("ends a run before its next step without a toast, and lets a last step finish", async () => {
    const cut = action({ name: "cut", steps: [{ type: "delay", value: "1" }, { type: "obsScene", value: "never" }] });
    const last = action({ name: "last", steps: [{ type: "delay", value: "1" }] });
    save(cut, last);
    const runs = [engine.runAction(cut, record("follow")), engine.runAction(last, record("follow"))];
    profiles("two");
    await vi.advanceTimersByTimeAsync(1_000);
    await Promise.all(runs);
    expect(ran).toEqual([]);
    expect(toasts).toEqual(["“last” finished."]);
    expect(engine.isRunning(cut.id)).toBe(false);
  });
});

describe("steps built here", () => {
  it.each([
    ["abc", 0],
    ["90", 60],
    ["5s", 0],
    ["-3", 0],
    [" 1.5 ", 1.5],
  ])("a delay of %j waits %d seconds", async (value, seconds) => {
    const [a] = save(action({ steps: [{ type: "delay", value }, { type: "obsScene", value: "after" }] }));
    const run = engine.runAction(a!, record("follow"));
    if (seconds > 0) {
      await vi.advanceTimersByTimeAsync(seconds * 1000 - 1);
      expect(ran).toEqual([]);
    }
    await vi.advanceTimersByTimeAsync(1);
    await run;
    expect(ran).toEqual(["after"]);
  });

  it("send keystrokes and paths as typed, never filled with viewer text, and fail outside the host", async () => {
    const bridge = new FakeBridge().on("simulate_keystroke", () => null).on("plugin:opener|open_path", () => null).install();
    const [a] = save(
      action({
        steps: [
          { type: "keystroke", value: "  {username}+K " },
          { type: "program", value: " /home/me/{message}.sh " },
          { type: "keystroke", value: "   " },
          { type: "notification", value: "{username} {event}." },
        ],
      }),
    );
    await engine.runAction(a!, record("follow", { username: "Shift", message: "evil" }));
    expect(bridge.calls.filter((c) => c.cmd !== "plugin:event|listen")).toEqual([
      { cmd: "simulate_keystroke", args: { chord: "{username}+K" } },
      { cmd: "plugin:opener|open_path", args: { path: "/home/me/{message}.sh" } },
    ]);
    expect(toasts).toEqual(["Shift followed.", "“Act” finished."]);
    FakeBridge.uninstall();
    await engine.runAction(a!, record("follow"));
    expect(toasts.at(-1)).toBe("“Act” stopped because a step failed.");
  });

  it("stop the run when the host refuses the chord", async () => {
    new FakeBridge().on("simulate_keystroke", () => Promise.reject("Unknown key")).install();
    const [a] = save(action({ steps: [{ type: "keystroke", value: "Ctrl+Nope" }, { type: "obsScene", value: "after" }] }));
    await engine.runAction(a!, record("follow"));
    expect(ran).toEqual([]);
    expect(toasts).toEqual(["“Act” stopped because a step failed."]);
  });
});

describe("placeholders", () => {
  const gift = record("gift", { username: "ana", nickname: "  Ana  ", giftName: "Rose", quantity: 3, message: "{gift}" });

  it.each([
    ["{Username} sent {count}", gift, "ana sent {count}"],
    ["{NICKNAME}: {event} / {gift} x{quantity}", gift, "Ana: Rose × 3 / Rose x3"],
    ["{message}", gift, "{gift}"],
    ["{username} {event} {gift} {quantity} [{message}]", undefined, "Viewer manual run gift 1 []"],
    ["{nickname}", record("follow", { username: "bo", nickname: " " }), "bo"],
    ["{gift}", record("gift", { giftName: "" }), ""],
    ["{event}", record("comment"), "commented"],
  ])("%s", (template, from, expected) => {
    expect(fillPlaceholders(template, from)).toBe(expected);
  });
});
