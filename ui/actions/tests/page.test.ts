// The actions page in a window: the leave guard, placeholder buttons, screen warnings, shortcut
// recording and test runs.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { FakeBridge } from "../../host/tests/fake-bridge";
import { QuotaStorage } from "../../settings/tests/quota-storage";
import { useStorage } from "../../settings/storage";
import { answerDialog, freshWindow, openDialog, settle } from "../../shell/tests/dom";
import type { LiveStatus } from "../../live/record";
import { soon } from "../../shell/tests/wait";

const toasts = vi.hoisted(() => [] as string[]);
vi.mock("../../shell/toast", () => ({ showToast: (text: string) => toasts.push(text) }));

const kView = "Actions and automation";
const connected: LiveStatus = { state: "connected", username: "streamer", message: "", roomId: "r", viewerCount: 1 };

type Modules = {
  navigation: typeof import("../../shell/navigation");
  engine: typeof import("../engine");
  status: typeof import("../../live/status");
  catalog: typeof import("../../live/gift-catalog");
  kinds: typeof import("../steps/kinds");
};

let storage: QuotaStorage;
let m: Modules;
// What the fake "obsScene" kind ran, with the record's fields it saw.
const ran: string[] = [];

async function openPage(actions: unknown[], stored: Record<string, string> = {}): Promise<void> {
  storage.setItem("gantrove.automations.default", JSON.stringify(actions));
  for (const [key, value] of Object.entries(stored)) storage.setItem(key, value);
  m.engine.loadActions();
  m.catalog.loadGiftCatalog();
  await m.navigation.navigate(kView);
  await soon(() => expect(document.getElementById("automation-status")).not.toBeNull());
}

beforeEach(async () => {
  vi.resetModules();
  freshWindow();
  storage = new QuotaStorage();
  (await import("../../settings/storage")).useStorage(storage);
  useStorage(storage);
  (await import("../../settings/store")).loadProfileStore();
  await import("../register");
  m = {
    navigation: await import("../../shell/navigation"),
    engine: await import("../engine"),
    status: await import("../../live/status"),
    catalog: await import("../../live/gift-catalog"),
    kinds: await import("../steps/kinds"),
  };
  m.kinds.registerStepKind({
    type: "obsScene",
    label: "Fake",
    create: () => ({ value: "" }),
    run: async (step, context) => void ran.push(`${step.value} ${context.record?.giftName ?? ""} ${context.record?.quantity ?? ""}`.trim()),
  });
  toasts.length = 0;
  ran.length = 0;
});

afterEach(() => {
  FakeBridge.uninstall();
  document.querySelector("dialog.app-dialog")?.remove();
});

const action = (id: string, extra: Record<string, unknown> = {}) => ({
  id,
  name: id,
  trigger: "manual",
  enabled: true,
  minGiftQuantity: 1,
  steps: [{ id: `${id}-s`, type: "obsScene", value: id }],
  ...extra,
});

function click(selector: string): void {
  const element = document.querySelector<HTMLElement>(selector);
  if (!element) throw new Error(`nothing matches ${selector}`);
  element.click();
}

describe("the leave guard", () => {
  it("lets the page go at once without edits, asks with edits, and stays when cancelled", async () => {
    await openPage([action("a")]);
    await m.navigation.navigate("Home");
    expect(m.navigation.currentView()).toBe("Home");
    await openPage([action("a")]);
    click(".automation-row__toggle");
    expect(document.getElementById("automation-status")!.textContent).toBe("Unsaved edits");
    const leaving = m.navigation.navigate("Home");
    await settle();
    expect(openDialog()?.textContent).toContain("Leave this editor and discard unsaved action edits?");
    answerDialog("cancel");
    await leaving;
    expect(m.navigation.currentView()).toBe(kView);
    const again = m.navigation.navigate("Home");
    await settle();
    answerDialog("confirm");
    await again;
    expect(m.navigation.currentView()).toBe("Home");
  });
});

describe("the editor", () => {
  it("inserts a placeholder at the selection without drawing again, draws and saves after it, and refuses one that does not fit", async () => {
    await openPage([action("a", { steps: [{ id: "n", type: "notification", value: "Hi !" }] })]);
    const field = document.querySelector<HTMLTextAreaElement>(".automation-step-text")!;
    field.setSelectionRange(3, 3);
    click(".automation-placeholder");
    expect(field.value).toBe("Hi {username}!");
    expect(document.querySelector(".automation-step-text")).toBe(field);
    expect(document.getElementById("automation-status")!.textContent).toBe("Unsaved edits");
    expect((document.getElementById("automation-save") as HTMLButtonElement).disabled).toBe(false);
    // The next edit draws the page again over the status the insertion wrote.
    const toggle = document.querySelector<HTMLElement>(".automation-row__toggle")!;
    const before = toggle.textContent;
    click(".automation-row__toggle");
    expect(document.querySelector(".automation-row__toggle")!.textContent).not.toBe(before);
    expect(document.getElementById("automation-status")!.textContent).toBe("Unsaved edits");
    click("#automation-save");
    expect(document.getElementById("automation-status")!.textContent).toBe("Saved on this device");
    const saved = document.querySelector<HTMLTextAreaElement>(".automation-step-text")!;
    expect(saved.value).toBe("Hi {username}!");
    field.value = "x".repeat(495);
    field.setSelectionRange(0, 0);
    click(".automation-placeholder");
    expect(field.value).toBe("x".repeat(495));
    expect(toasts).toEqual(["Action saved on this device.", "Make room in the message before adding this placeholder."]);
  });

  it("warns of each screen of a sound or image step that no output page has open", async () => {
    new FakeBridge().on("active_screens", () => [2]).install();
    const steps = [
      { id: "1", type: "sound", value: "", screen: 1 },
      { id: "2", type: "image", value: "", deviceId: "", screen: 2 },
      { id: "3", type: "sound", value: "", screen: 1 },
      { id: "4", type: "sound", value: "", screen: 3 },
    ];
    await openPage([action("Alerts", { steps })]);
    const warnings = [...document.querySelectorAll(".automation-warning")].map((w) => w.textContent);
    expect(warnings).toEqual([
      "Screen 1 is not connected; “Alerts” will not send output there.",
      "Screen 3 is not connected; “Alerts” will not send output there.",
    ]);
    // Kinds not in this build stay and show their labels.
    expect([...document.querySelectorAll(".automation-step strong")].map((s) => s.textContent)).toEqual([
      "Play sound",
      "Show image",
      "Play sound",
      "Play sound",
    ]);
  });

  it("records a shortcut, refuses one another action has, and clears it with Escape", async () => {
    await openPage([action("a", { hotkey: "Ctrl+K" }), action("b")]);
    click('[data-action-id="b"]');
    await settle();
    const press = (key: string, ctrlKey = false) =>
      document.getElementById("automation-hotkey")!.dispatchEvent(new KeyboardEvent("keydown", { key, ctrlKey, bubbles: true, cancelable: true }));
    press("k", true);
    expect(toasts).toEqual(["That shortcut is already assigned in this profile."]);
    press("j");
    press("j", true);
    expect((document.getElementById("automation-hotkey") as HTMLInputElement).value).toBe("Ctrl+J");
    press("Escape");
    expect((document.getElementById("automation-hotkey") as HTMLInputElement).value).toBe("");
  });

  it("draws again after a registration run rewrote the shortcut's status line", async () => {
    await openPage([action("a", { hotkey: "Ctrl+K" })]);
    const status = () => document.querySelector("[data-hotkey-status]")!.textContent;
    const shortcuts = await import("../shortcuts");
    expect(status()).toBe(shortcuts.kShortcutWorksText);
    // Another program holds the chord: the run writes the failure into the open page.
    new FakeBridge()
      .on("plugin:global-shortcut|unregister_all", () => null)
      .on("plugin:global-shortcut|register", () => {
        throw "taken";
      })
      .install();
    shortcuts.registerGlobalShortcuts();
    await soon(() => expect(status()).toBe(shortcuts.kShortcutFailedText));
    click(".automation-row__toggle");
    expect(document.getElementById("automation-status")!.textContent).toBe("Unsaved edits");
    expect(status()).toBe(shortcuts.kShortcutFailedText);
  });
});

describe("deleting", () => {
  it.each([
    ["one of two actions", ["a", "b"], ["b"]],
    ["the only action", ["a"], []],
  ])("%s leaves a list that saves, after which the page goes without asking", async (_case, ids, kept) => {
    await openPage(ids.map((id) => action(id)));
    click(".automation-editor .button.danger");
    await settle();
    answerDialog("confirm");
    await soon(() => expect(document.getElementById("automation-status")?.textContent).toBe("Unsaved edits"));
    click("#automation-save");
    const stored = JSON.parse(storage.getItem("gantrove.automations.default")!) as { id: string }[];
    expect([stored.map((a) => a.id), toasts]).toEqual([kept, ["Action saved on this device."]]);
    const leaving = m.navigation.navigate("Home");
    await settle();
    expect(openDialog()).toBeNull();
    await leaving;
    expect(m.navigation.currentView()).toBe("Home");
  });
});

describe("the gift dialog", () => {
  it("lists saved gifts by coins, then name, filters by the search and sets the chosen gift as an edit", async () => {
    const gifts = [
      { id: "9", name: "Lion", coins: 500, icon: "", lastSeen: 0 },
      { id: "5", name: "Rose", coins: 1, icon: "", lastSeen: 0 },
      { id: "7", name: "Heart", coins: 1, icon: "", lastSeen: 0 },
    ];
    const gift = action("g", { trigger: "gift", giftMatchType: "exact_gift", giftId: "5", giftName: "Rose" });
    await openPage([gift], { "gantrove.gift-catalog.default": JSON.stringify(gifts) });
    click("[data-open-gift-picker]");
    await settle();
    const names = () => [...document.querySelectorAll(".automation-gift strong")].map((n) => n.textContent);
    expect(names()).toEqual(["Heart", "Rose", "Lion"]);
    expect(document.querySelector(".automation-gift.is-selected strong")?.textContent).toBe("Rose");
    const search = document.getElementById("automation-gift-search") as HTMLInputElement;
    search.value = "50";
    search.dispatchEvent(new Event("input"));
    expect(names()).toEqual(["Lion"]);
    search.value = "nothing";
    search.dispatchEvent(new Event("input"));
    expect(document.querySelector(".automation-gift-dialog p.muted")?.textContent).toBe("No gifts match this search.");
    search.value = "";
    search.dispatchEvent(new Event("input"));
    click('[data-gift-id="9"]');
    expect(document.querySelector(".automation-gift-dialog")).toBeNull();
    expect(document.querySelector(".gift-picker-open strong")?.textContent).toBe("Lion");
    expect(document.getElementById("automation-status")!.textContent).toBe("Unsaved edits");
  });
});

describe("test runs", () => {
  const gifts = JSON.stringify([
    { id: "1", name: "Rose", coins: 1, icon: "", lastSeen: 0 },
    { id: "2", name: "Heart", coins: 200, icon: "", lastSeen: 0 },
    { id: "3", name: "Crown", coins: 300, icon: "", lastSeen: 0 },
  ]);

  it("uses the first saved gift worth enough for a minimum-coin action, at its minimum quantity", async () => {
    m.status.applyLiveStatus(connected);
    const gift = action("g", { trigger: "gift", giftMatchType: "min_coins", minGiftCoins: 500, minGiftQuantity: 2 });
    await openPage([gift], { "gantrove.gift-catalog.default": gifts });
    click("#automation-test");
    await settle();
    answerDialog("confirm");
    await soon(() => expect(ran).toEqual(["g Crown 2"]));
  });

  it("runs the saved steps of a timer action and nothing for a goal action never saved", async () => {
    m.status.applyLiveStatus(connected);
    await openPage([action("t", { trigger: "timerFinished", steps: [{ id: "s", type: "obsScene", value: "saved" }] })]);
    click(".automation-step button[aria-label='Remove step']");
    await settle();
    expect(document.querySelector(".automation-row small")?.textContent).toBe("Timer finished · 0 steps");
    click("#automation-test");
    await soon(() => expect(ran).toEqual(["saved"]));
    const form = document.getElementById("automation-create") as HTMLFormElement;
    (document.getElementById("automation-new-name") as HTMLInputElement).value = "Goal";
    (document.getElementById("automation-new-trigger") as HTMLSelectElement).value = "likesGoalReached";
    form.requestSubmit();
    await settle();
    answerDialog("confirm");
    await soon(() => expect(document.querySelector(".automation-row.is-selected strong")?.textContent).toBe("Goal"));
    click("#automation-test");
    await settle(20);
    expect(ran).toEqual(["saved"]);
  });

  it("needs a name to run as, and LIVE for an event trigger", async () => {
    await openPage([action("f", { trigger: "follow" })]);
    expect((document.getElementById("automation-test") as HTMLButtonElement).disabled).toBe(true);
    expect(document.querySelector(".automation-test-hint")?.textContent).toBe("Connect TikTok LIVE to test with its account data.");
  });
});
