// The Overlays page in the real window, with OBS played by Debian's Chromium loading the
// overlay server's pages: a saved change reaches the source, a test reaches the preview frame and
// the source, and the countdown controls move the source's countdown.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, until, type WebDriver, type WebElement } from "selenium-webdriver";
import type { Browser, Page } from "playwright-core";
import { click, close, continuePastPrompt, Driver, kSoon, previewDrewSample, seedStorage, textOf, toastSays, toastText } from "../../../shell/tests/window/harness";
import { eventually, launchChromium, newContext, streamOpened } from "../chromium/pages-server";
import { newOverlay, type OverlayConfig } from "../../records";

let driver: Driver;
let session: WebDriver;
let browser: Browser;
let sourceUrl = "";

const alerts: OverlayConfig = { ...newOverlay("alerts-1"), name: "Alerts", events: ["follow"], x: 5 };
const countdown: OverlayConfig = { ...newOverlay("countdown-1"), name: "Break", kind: "timer", title: "Break", durationSeconds: 120 };

beforeAll(async () => {
  driver = await Driver.start();
  session = await driver.open(["--overlay-port=0"]);
  await seedStorage(session, { "gantrove.overlays": JSON.stringify([alerts, countdown]) });
  sourceUrl = await session.executeAsyncScript<string>(
    "const done = arguments[arguments.length - 1]; window.__GANTROVE__.invoke('overlay_source_url').then(done, (e) => done(String(e)));",
  );
  expect(sourceUrl).toMatch(/^http:\/\/127\.0\.0\.1:\d+\/overlay$/);
  browser = await launchChromium();
  await continuePastPrompt(session);
  await click(session, '.nav-item[data-view="Overlays"]');
  await session.wait(until.elementLocated(By.css('[data-overlay="alerts-1"]')), kSoon);
});

afterAll(async () => {
  await browser?.close();
  if (session) await close(session);
  driver?.stop();
});

// How long the Overlays page waits for the preview frame's answer to a test.
const kPreviewWaitMs = 1500;

// An OBS browser source of `overlay`, as OBS loads it.
async function source(overlay: OverlayConfig): Promise<Page> {
  const page = await (await newContext(browser)).newPage();
  await page.goto(`${sourceUrl}?config=${encodeURIComponent(JSON.stringify(overlay))}`);
  await streamOpened(page);
  return page;
}

async function fieldNamed(label: string): Promise<WebElement> {
  return session.findElement(By.xpath(`//label[span[text()="${label}"]]/input`));
}

async function enter(label: string, value: string): Promise<void> {
  await session.executeScript(
    "arguments[0].value = arguments[1]; arguments[0].dispatchEvent(new Event('change', { bubbles: true }));",
    await fieldNamed(label),
    value,
  );
}

describe("the Overlays page", () => {
  it("saves a change that reaches the OBS source", async () => {
    const obs = await source(alerts);
    await enter("Horizontal position %", "40");
    await session.wait(until.elementTextIs(await session.findElement(By.id("overlay-save-state")), "Unsaved edits"), kSoon);
    await click(session, "#overlay-save");
    await toastSays(session, "Overlay saved on this device.");
    await eventually(() => obs.evaluate(() => document.getElementById("overlay")!.style.left)).toBe("40%");
  });

  it("tests in the preview frame and the OBS source", async () => {
    const obs = await source(alerts);
    // The preview draws its sample once its stream is open (the save reloaded it).
    await previewDrewSample(session);
    // The page waits 1.5 s for the frame's answer and says whether it came; a loaded machine can
    // make the frame later than that. Every answer, and the press, on the page's clock:
    await session.executeScript(`
      window.__answers = [];
      addEventListener("message", (e) => { if (e.data?.type === "gantrove-overlay-test") window.__answers.push(performance.now()); });
      document.addEventListener("click", (e) => { if (e.target.closest("#overlay-test")) window.__pressed = performance.now(); }, true);`);
    await click(session, "#overlay-test");
    const inTime = "Overlay tested in local visual preview and sent to the connected OBS source.";
    const late = "Overlay test sent to OBS, but the local preview did not receive it.";
    await toastSays(session, (text) => text === inTime || text === late);
    await eventually(() => obs.locator("#message").textContent()).toBe("Sample viewer · followed");
    // The preview answered the test, and when the page said it did not, it answered after the wait.
    const answer = async () =>
      session.executeScript<number | null>(
        "const at = window.__answers.find((t) => t > window.__pressed); return at === undefined ? null : at - window.__pressed;",
      );
    await session.wait(async () => (await answer()) !== null, kSoon, "the preview never answered the test");
    if ((await toastText(session)) === late) expect(await answer()).toBeGreaterThan(kPreviewWaitMs);
  });

  it("moves the OBS countdown with Start and Pause", async () => {
    await click(session, '[data-overlay="countdown-1"]');
    await session.wait(until.elementLocated(By.id("overlay-timer-toggle")), kSoon);
    // The URL a streamer copies carries the countdown's state.
    const url = (await session.findElement(By.id("overlay-source-url")).getAttribute("value")) ?? "";
    const obs = await (await newContext(browser)).newPage();
    await obs.goto(url);
    await streamOpened(obs);
    const time = () => obs.locator("#timer-time").textContent();
    await eventually(time).toBe("02:00");
    const toggle = () => session.findElement(By.id("overlay-timer-toggle"));
    await click(session, "#overlay-timer-toggle");
    await session.wait(async () => (await toggle().getText()) === "Pause", kSoon);
    // Counting down from 02:00 (how far it has gone by the first read depends on the machine).
    await eventually(time).toMatch(/^01:[0-5]\d$/);
    // Paused once the window's ticks have counted its shown time down.
    await session.wait(async () => (await textOf(session, "overlay-timer-remaining")) !== "02:00", kSoon);
    await click(session, "#overlay-timer-toggle");
    await session.wait(async () => (await toggle().getText()) === "Resume", kSoon);
    const paused = await textOf(session, "overlay-timer-remaining");
    await eventually(time).toBe(paused);
    // A paused source stands still: watched for longer than a running one takes to change.
    await new Promise((resolve) => setTimeout(resolve, 2_500));
    expect(await time()).toBe(paused);
  });
});
