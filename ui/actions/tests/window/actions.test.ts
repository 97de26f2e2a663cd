// Actions in the real window: actions built on the page "Actions and automation" run on LIVE
// events from the host's event path and on global shortcuts pressed through XTest, and their
// keystrokes reach another X client that holds the focus.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, Key, type WebDriver } from "selenium-webdriver";
import { click, close, continuePastPrompt, Driver, kSoon, seedStorage, storageItems } from "../../../shell/tests/window/harness";
import { emitLive, invokeInPage, livePayload } from "../../../live/tests/window/live-road";
import { KeyClient } from "./key-client";

const kWindowTitle = "Gantrove — LIVE control room";
const kFinished = (name: string) => `“${name}” finished.`;

let driver: Driver;
let session: WebDriver;
let keys: KeyClient;

// Every text the toast line shows from now on, in order, and every global-shortcut event.
const kProbes = `
  window.__toasts = [];
  new MutationObserver((records) => {
    for (const record of records) for (const node of record.addedNodes) window.__toasts.push(node.textContent);
  }).observe(document.getElementById('toast'), { childList: true });
  window.__shortcutEvents = [];
  window.__GANTROVE__.listen('global-shortcut://event', (message) => window.__shortcutEvents.push(message.payload.state));`;

function toasts(): Promise<string[]> {
  return session.executeScript<string[]>("return window.__toasts.slice()");
}

async function waitForToasts(count: number, text: string): Promise<void> {
  await session.wait(async () => (await toasts()).filter((t) => t === text).length >= count, kSoon, `"${text}" was not shown ${count} times`);
}

function live(nickname: string) {
  return { event: "live-event", payload: livePayload("follow", { nickname }) };
}

// ---- Building an action on the page ----------------------------------------------------------

async function typeInto(css: string, text: string): Promise<void> {
  const field = await session.findElement(By.css(css));
  await field.clear();
  await field.sendKeys(text);
}

async function createAction(name: string, trigger: string): Promise<void> {
  await typeInto("#automation-new-name", name);
  await click(session, `#automation-new-trigger option[value="${trigger}"]`);
  await click(session, '#automation-create button[type="submit"]');
  await session.wait(async () => (await session.findElement(By.id("automation-name")).getAttribute("value")) === name, kSoon);
}

// Adds a step of the kind and types its one field.
async function addStep(type: string, value: string): Promise<void> {
  const before = (await session.findElements(By.css(".automation-step"))).length;
  await click(session, `#automation-step-type option[value="${type}"]`);
  await click(session, ".automation-add-step button");
  await session.wait(async () => (await session.findElements(By.css(".automation-step"))).length === before + 1, kSoon);
  await typeInto(`.automation-step:last-child .automation-step__body :is(input, textarea)`, value);
}

async function saveAction(): Promise<void> {
  await click(session, "#automation-save");
  await session.wait(async () => (await session.findElement(By.id("automation-status")).getText()) === "Saved on this device", kSoon);
}

function savedActions(items: Record<string, string>): { name: string; trigger: string; hotkey: string; steps: { type: string; value: string }[] }[] {
  return JSON.parse(items["gantrove.automations.default"] ?? "[]");
}

// ---- Focus -------------------------------------------------------------------------------------

function pageHasFocus(): Promise<boolean> {
  return session.executeScript<boolean>("return document.hasFocus()");
}

// The key client's window takes the keyboard focus; a text field of the page keeps its own.
async function focusKeyClient(): Promise<void> {
  await keys.focusSelf();
  await session.wait(async () => !(await pageHasFocus()), kSoon, "the main window kept the focus");
}

beforeAll(async () => {
  driver = await Driver.start();
  session = await driver.open();
  await seedStorage(session, {});
  await continuePastPrompt(session);
  await session.executeScript(kProbes);
  keys = await KeyClient.start();
  await click(session, '.nav-item[data-view="Actions and automation"]');
  await session.wait(async () => (await session.findElements(By.id("automation-new-name"))).length === 1, kSoon);
});

afterAll(async () => {
  keys?.stop();
  if (session) await close(session);
  driver?.stop();
});

describe("actions in the real window", () => {
  it("an action built on the page runs on a follow and its keystroke reaches the focused client", async () => {
    await createAction("Follow keys", "follow");
    await addStep("notification", "{nickname} is waiting");
    await addStep("delay", "3");
    await addStep("keystroke", "F7");
    await saveAction();
    expect(savedActions(await storageItems(session))).toMatchObject([
      {
        name: "Follow keys",
        trigger: "follow",
        steps: [
          { type: "notification", value: "{nickname} is waiting" },
          { type: "delay", value: "3" },
          { type: "keystroke", value: "F7" },
        ],
      },
    ]);

    await focusKeyClient();
    await emitLive(session, { events: [live("first")] });
    const [press] = await keys.waitForPresses("F7", 1);
    expect(press!.state).toBe(0);
    await waitForToasts(1, kFinished("Follow keys"));
    expect(await toasts()).toContain("first is waiting");
    // Pressed and released: nothing is left held down.
    const f7 = () => keys.keys.filter((k) => k.keysym === "F7");
    await keys.until(() => f7().length >= 2, "F7 was never released");
    expect(f7().map((k) => k.press)).toEqual([true, false]);
  });

  it("a follow while the action waits is dropped, not queued", async () => {
    const shown = (await toasts()).length;
    // Two follows back to back: the second arrives during the first run's wait.
    await emitLive(session, { events: [live("second"), live("third")] });
    await keys.waitForPresses("F7", 2);
    await waitForToasts(2, kFinished("Follow keys"));
    // Once the run has ended the action runs again; a queued "third" would have taken its place.
    await emitLive(session, { events: [live("fourth")] });
    await keys.waitForPresses("F7", 3);
    await waitForToasts(3, kFinished("Follow keys"));
    expect((await toasts()).slice(shown).filter((t) => t !== "Action saved on this device.")).toEqual([
      "second is waiting",
      kFinished("Follow keys"),
      "fourth is waiting",
      kFinished("Follow keys"),
    ]);
    expect(keys.presses("F7")).toHaveLength(3);
  });

  it("a global shortcut runs a manual action while another client has the focus, not while a field of the window has it", async () => {
    await createAction("Shortcut keys", "manual");
    await click(session, "#automation-hotkey");
    await session.actions().keyDown(Key.CONTROL).keyDown(Key.SHIFT).sendKeys(Key.F9).keyUp(Key.SHIFT).keyUp(Key.CONTROL).perform();
    await session.wait(async () => (await session.findElement(By.id("automation-hotkey")).getAttribute("value")) === "Ctrl+Shift+F9", kSoon);
    await addStep("keystroke", "F6");
    await saveAction();
    await session.wait(
      () => invokeInPage<boolean>(session, "plugin:global-shortcut|is_registered", { shortcut: "CommandOrControl+Shift+F9" }),
      kSoon,
      "the shortcut was never registered",
    );

    // Typing in the main window: the press reaches the page and runs nothing.
    await session.executeScript("document.getElementById('automation-name').focus()");
    await keys.focusTitled(kWindowTitle);
    await session.wait(pageHasFocus, kSoon, "the main window never took the focus");
    await keys.press("ctrl+shift+F9");
    await session.wait(
      async () => (await session.executeScript<string[]>("return window.__shortcutEvents")).includes("Released"),
      kSoon,
      "the shortcut's press never reached the page",
    );

    // Another client focused (the field keeps the page's own focus): the press runs the action.
    await focusKeyClient();
    expect(await session.executeScript("return document.activeElement.id")).toBe("automation-name");
    await keys.press("ctrl+shift+F9");
    await keys.waitForPresses("F6", 1);
    await waitForToasts(1, kFinished("Shortcut keys"));
    const events = () => session.executeScript<string[]>("return window.__shortcutEvents");
    await session.wait(async () => (await events()).length === 4, kSoon, "the second release never came");
    expect(await events()).toEqual(["Pressed", "Released", "Pressed", "Released"]);
    // One run: the press made while typing started none.
    expect((await toasts()).filter((t) => t === kFinished("Shortcut keys"))).toHaveLength(1);
    // The chord itself went to the shortcut, not to the focused client.
    expect(keys.presses("F9")).toEqual([]);
  });
});
