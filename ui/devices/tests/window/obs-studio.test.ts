// The OBS page against a real OBS Studio: the application, WebDriver and OBS share one X server in
// a user, network and PID namespace of the test's own, where OBS listens at the local-network
// address 192.168.77.1 (see in-namespace.sh; ctest entry ui_obs). Elsewhere the suite is skipped.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, until, type WebDriver, type WebElement } from "selenium-webdriver";
import { close, continuePastPromptIfShown, Driver, kSoon, seedStorage, toastSays } from "../../../shell/tests/window/harness";
import type { ObsClient } from "../../obs-client";
import { ObsStudio } from "./obs-studio";

const kHost = "192.168.77.1";
const kPort = 4455;
const kPassword = "supersecretpassword";
const inNamespace = process.env.GANTROVE_OBS_STUDIO === "1";

let driver: Driver;
let session: WebDriver;
let obs: ObsStudio;
let reader: ObsClient;

describe.skipIf(!inNamespace)("OBS integration with a real OBS Studio", () => {
  beforeAll(async () => {
    obs = new ObsStudio({ port: kPort, password: kPassword });
    const [ready] = await Promise.all([obs.start(), (async () => (driver = await Driver.start()))()]);
    console.log(`figure: OBS ready in ${ready} ms`);
    session = await driver.open(["--overlay-port=0"]);
    await seedStorage(session, { "gantrove.obs-connection.default": JSON.stringify({ host: kHost, port: kPort }) });
    await continuePastPromptIfShown(session);
    await session.findElement(By.css('.nav-item[data-view="OBS integration"]')).click();
    reader = await obs.client(kHost);
  });

  afterAll(async () => {
    reader?.disconnect();
    if (session) await close(session);
    driver?.stop();
    obs?.stop();
  });

  async function statusSays(text: string, timeout = kSoon): Promise<void> {
    await session.wait(until.elementTextIs(await session.findElement(By.id("obs-status")), text), timeout, `no status "${text}"`);
  }

  async function connect(password: string): Promise<void> {
    const field = await session.findElement(By.css('[name="obs-password"]'));
    await field.clear();
    if (password !== "") await field.sendKeys(password);
    await session.findElement(By.id("obs-connect")).click();
  }

  // The row of a scene item or audio input, once the page has drawn it.
  const row = (kind: "item" | "input", name: string): Promise<WebElement> =>
    session.wait(until.elementLocated(By.css(`[data-${kind}="${name}"]`)), kSoon, `no row for ${name}`);

  // Picking what a menu already shows fires no change, so nothing would happen: a caller first
  // waits for the page to show the state it starts from.
  async function choose(selectId: string, value: string): Promise<void> {
    const shown = await session.findElement(By.id(selectId)).getAttribute("value");
    if (shown === value) throw new Error(`#${selectId} already shows "${value}": choosing it again changes nothing`);
    await session.findElement(By.css(`#${selectId} option[value="${value}"]`)).click();
  }

  // The sources of each scene of the committed collection (obs/gantrove.json).
  const kSceneItems: Record<string, string[]> = { Intro: ["Banner", "Backdrop"], Gaming: ["Clip"], Outro: [] };

  // The page shows `scene` as OBS's program scene, in its line and in its menu, and that scene's
  // sources: the line can change before the sources of the scene before have been replaced.
  async function pageShowsScene(scene: string, what: string): Promise<void> {
    const shown = () =>
      session.executeScript<{ line: string; menu: string; items: string[] }>(
        `return { line: document.getElementById("obs-current-scene")?.textContent ?? "", menu: document.getElementById("obs-scene")?.value ?? "",
                  items: [...document.querySelectorAll("[data-item]")].map((row) => row.dataset.item) };`,
      );
    let seen = await shown();
    await session
      .wait(async () => {
        seen = await shown();
        return seen.line === scene && seen.menu === scene && seen.items.join() === kSceneItems[scene]!.join();
      }, kSoon)
      .catch((error: unknown) => {
        throw new Error(`${what}: the page showed ${JSON.stringify(seen)}`, { cause: error });
      });
  }

  function runStep(step: Record<string, unknown>): Promise<string> {
    return session.executeAsyncScript<string>(
      `const [step, done] = arguments;
       const go = () => window.__gantroveDeviceSteps ? window.__gantroveDeviceSteps.run(step).then(done, (e) => done("threw " + e)) : setTimeout(go, 50);
       go();`,
      { id: "s1", value: "", ...step },
    );
  }

  it("asks for the password OBS requires and reports a wrong one", async () => {
    await connect("");
    await statusSays("OBS requires a password. Enter it and try again.");
    await connect("not-the-password");
    await statusSays("OBS closed the connection before it was ready. Check the password.");
  });

  it("connects, switches scenes, shows sources, edits text and mutes; OBS's own changes reach the page", async () => {
    await connect(kPassword);
    await statusSays("Connected to OBS Studio");
    // The scenes are loaded after the status says connected.
    const sceneNames = () => session.executeScript<string[]>(`return [...document.querySelectorAll("#obs-scene option")].map((o) => o.textContent)`);
    await session.wait(async () => (await sceneNames()).length > 0, kSoon, "no scenes listed");
    expect(await sceneNames()).toEqual(["Outro", "Gaming", "Intro"]);
    await pageShowsScene("Intro", "the page did not show OBS's program scene");

    // The round trip page → OBS → page of the scene step, many times over.
    const times = await session.executeAsyncScript<number[]>(`
      const done = arguments[arguments.length - 1];
      (async () => {
        const times = [];
        for (let i = 0; i < 200; i++) {
          const started = performance.now();
          const answer = await window.__gantroveDeviceSteps.run({ id: "s", type: "obsScene", value: i % 2 ? "Intro" : "Gaming" });
          if (answer !== "done") return done([answer]);
          times.push(performance.now() - started);
        }
        done(times);
      })();`);
    expect(times.every((t) => typeof t === "number")).toBe(true);
    const sorted = [...times].sort((a, b) => a - b);
    console.log(`figure: SetCurrentProgramScene round trip p50 ${sorted[99]!.toFixed(1)} ms, p99 ${sorted[197]!.toFixed(1)} ms (200 runs)`);

    // OBS's events for the last switches may still be on their way to the page.
    expect((await reader.request("GetCurrentProgramScene")).currentProgramSceneName).toBe("Intro");
    await pageShowsScene("Intro", "the page never caught up with the last switch to Intro");
    await choose("obs-scene", "Gaming");
    await session.wait(async () => (await reader.request("GetCurrentProgramScene")).currentProgramSceneName === "Gaming", kSoon, "OBS did not switch to Gaming");
    await pageShowsScene("Gaming", "the page did not show Gaming");

    await choose("obs-scene", "Intro");
    await pageShowsScene("Intro", "the page did not show Intro");
    await (await row("item", "Backdrop")).findElement(By.css("input[type=checkbox]")).click();
    await session.wait(async () => (await reader.request("GetSceneItemEnabled", { sceneName: "Intro", sceneItemId: 2 })).sceneItemEnabled === true, kSoon, "Backdrop did not become visible");

    // The page reads the source's text after connecting: typing before that lands would mix the two.
    const text = await session.findElement(By.id("obs-text"));
    await session.wait(async () => (await text.getAttribute("value")) === "Hello", kSoon, "the text source was not read");
    // Typed over the selected text: every keystroke is input the page keeps, while OBS's events
    // from the steps above may still redraw it.
    await session.executeScript("arguments[0].select()", text);
    await text.sendKeys("Hello from Gantrove");
    expect(await text.getAttribute("value")).toBe("Hello from Gantrove");
    await session.findElement(By.id("obs-update-text")).click();
    await toastSays(session, "OBS text source updated.");
    expect(((await reader.request("GetInputSettings", { inputName: "Banner" })).inputSettings as { text: string }).text).toBe("Hello from Gantrove");

    await (await row("input", "Clip")).findElement(By.css("button")).click();
    await session.wait(async () => (await reader.request("GetInputMute", { inputName: "Clip" })).inputMuted === false, kSoon, "Clip was not unmuted");

    await reader.request("SetCurrentProgramScene", { sceneName: "Outro" });
    await pageShowsScene("Outro", "OBS's switch to Outro did not reach the page");
    await reader.request("SetInputMute", { inputName: "Clip", inputMuted: true });
    await session.wait(async () => (await (await row("input", "Clip")).getText()).includes("Muted"), kSoon, "OBS's mute did not reach the page");
  });

  it("a stopped OBS times the request out; a killed one disconnects; without OBS nothing connects", async () => {
    obs.signal("SIGSTOP");
    try {
      await choose("obs-scene", "Gaming");
      await toastSays(session, "OBS request timed out: SetCurrentProgramScene.");
    } finally {
      obs.signal("SIGCONT");
    }
    obs.signal("SIGKILL");
    await statusSays("OBS disconnected");
    expect(await runStep({ type: "obsScene", value: "Gaming" })).toBe("Connect to OBS first.");
    await connect(kPassword);
    await statusSays("Could not reach OBS. Check its WebSocket settings and address.");
  });
});
