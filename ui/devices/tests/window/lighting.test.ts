// Lights in the real window, through the host's http and keyring plug-ins, against loopback
// stand-ins for WLED and Home Assistant and a Secret Service of the test's own: a group step
// reaches both kinds in order, a silent controller fails the step after 10 seconds, the token never
// goes to another address, and without a Secret Service no token is kept anywhere.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { spawnSync } from "node:child_process";
import { existsSync } from "node:fs";
import { fileURLToPath } from "node:url";
import { By, type WebDriver } from "selenium-webdriver";
import { close, continuePastPromptIfShown, Driver, kSoon, seedStorage, storageItems, toastSays, waitForShell } from "../../../shell/tests/window/harness";
import { fakeHomeAssistant, fakeWled, type FakeDevice } from "./fake-devices";

// The host's http plug-in lives in desktop/plugins/http; until this tree has it, the host refuses
// every device request and the suite waits for it.
const hasHttpPlugin = existsSync(fileURLToPath(new URL("../../../../desktop/plugins/http", import.meta.url)));
const kToken = "window-test-token-7f3a";
const kOtherOriginText = "The saved Home Assistant token belongs to another address. Connect again to use this one.";

let driver: Driver;
let session: WebDriver;
const wled = fakeWled("Desk strip");
const hub = fakeHomeAssistant([
  { entity_id: "light.desk_lamp", attributes: { friendly_name: "Desk lamp", supported_color_modes: ["rgb"], effect_list: ["Fire"] } },
]);
const otherHub = fakeHomeAssistant([]);
let wledUrl: string;
let hubUrl: string;
let otherHubUrl: string;

beforeAll(async () => {
  if (!hasHttpPlugin) return;
  // An unlocked login keyring in the session's private data home, as the desktop would have.
  const keyring = spawnSync("gnome-keyring-daemon", ["--unlock", "--components=secrets", "--daemonize"], { input: "gantrove-test" });
  if (keyring.status !== 0) throw new Error(`gnome-keyring-daemon: ${keyring.stderr}`);
  [wledUrl, hubUrl, otherHubUrl] = await Promise.all([wled.start(), hub.start(), otherHub.start()]);
  driver = await Driver.start();
  session = await driver.open(["--overlay-port=0"]);
});

afterAll(async () => {
  if (session) await close(session);
  driver?.stop();
  await Promise.all([wled.stop(), hub.stop(), otherHub.stop()]);
});

async function openLighting(): Promise<void> {
  await continuePastPromptIfShown(session);
  await session.findElement(By.css('.nav-item[data-view="Lighting"]')).click();
  await session.findElement(By.css('[name="ha-url"]'));
}

async function connectHomeAssistant(token: string): Promise<void> {
  await session.findElement(By.css('[name="ha-url"]')).sendKeys(hubUrl);
  await session.findElement(By.css('[name="ha-token"]')).sendKeys(token);
  await session.findElement(By.css("#lighting-home-assistant button[type=submit]")).click();
}

// Runs a device step the way the actions engine does; "done" or the failure's text.
function runStep(step: Record<string, unknown>): Promise<string> {
  return session.executeAsyncScript<string>(
    `const [step, done] = arguments;
     const go = () => window.__gantroveDeviceSteps ? window.__gantroveDeviceSteps.run(step).then(done, (e) => done("threw " + e)) : setTimeout(go, 50);
     go();`,
    { id: "s1", value: "", ...step },
  );
}

function posted(device: FakeDevice): { path: string; body: unknown; authorization?: string }[] {
  return device.seen.filter((request) => request.method === "POST").map(({ path, body, authorization }) => ({ path, body, authorization }));
}

describe.skipIf(!hasHttpPlugin)("lights in the real window", () => {
  it("a group step sends a WLED device and a Home Assistant light, in order", async () => {
    const strip = { id: "1-a", name: "Strip", url: wledUrl, color: "#16e7f0", brightness: 180, on: true, presets: [], group: "Desk", effects: [{ id: 2, name: "Fire" }] };
    await seedStorage(session, { "gantrove.lights.default": JSON.stringify([strip]) });
    await openLighting();
    await connectHomeAssistant(kToken);
    await toastSays(session, "Connected to Home Assistant · 1 devices loaded.");
    expect(hub.seen.map((r) => [r.method, r.path, r.authorization])).toEqual([
      ["GET", "/api/", `Bearer ${kToken}`],
      ["GET", "/api/states", `Bearer ${kToken}`],
    ]);
    // The lamp joins the strip's group.
    await session.executeScript(`
      const key = "gantrove.home-assistant.lights.default";
      localStorage.setItem(key, JSON.stringify(JSON.parse(localStorage.getItem(key)).map((e) => ({ ...e, group: "Desk" }))));`);
    await session.navigate().refresh();
    await waitForShell(session);

    const started = Date.now();
    expect(await runStep({ type: "light", deviceId: "group:Desk", value: "#ff0000", effect: "Sparkle" })).toBe("done");
    console.log(`figure: group light step, 2 targets, ${Date.now() - started} ms`);
    expect(posted(wled)).toEqual([{ path: "/json/state", body: { on: true, bri: 255, seg: [{ col: [[255, 0, 0]], fx: 0 }] }, authorization: undefined }]);
    expect(posted(hub)).toEqual([
      { path: "/api/services/light/turn_on", body: { entity_id: "light.desk_lamp", rgb_color: [255, 0, 0], brightness: 255 }, authorization: `Bearer ${kToken}` },
    ]);
    expect(wled.seen.at(-1)!.at).toBeLessThan(hub.seen.at(-1)!.at);

    // Sixteen controllers in one group, sent one after another.
    await session.executeScript(
      `const strip = JSON.parse(localStorage.getItem("gantrove.lights.default"))[0];
       const all = Array.from({ length: 16 }, (_, i) => ({ ...strip, id: i ? "d" + i : strip.id, group: "All" }));
       localStorage.setItem("gantrove.lights.default", JSON.stringify(all));`,
    );
    await session.navigate().refresh();
    await waitForShell(session);
    const sent = posted(wled).length;
    const sixteen = Date.now();
    expect(await runStep({ type: "light", deviceId: "group:All", value: "#0000ff", brightness: 100 })).toBe("done");
    console.log(`figure: light step on 16 WLED targets ${Date.now() - sixteen} ms`);
    expect(posted(wled).length - sent).toBe(16);
  });

  it("a silent controller fails its step after 10 seconds and the next run goes through", async () => {
    wled.mode = "stall";
    const started = Date.now();
    expect(await runStep({ type: "lightOff", deviceId: "1-a" })).toBe("WLED did not answer within 10 seconds.");
    // Not before the deadline; after it by no more than a loaded machine's delay, where a step
    // without one would wait for the stalled controller without end.
    const waited = Date.now() - started;
    expect(waited).toBeGreaterThanOrEqual(10_000);
    expect(waited).toBeLessThan(10_000 + kSoon);
    // The host gave the request up: the stalled connection was closed.
    await session.wait(async () => wled.abandoned === 1, kSoon, "the stalled request was never cancelled");
    wled.mode = "ok";
    expect(await runStep({ type: "lightOff", deviceId: "1-a" })).toBe("done");
    expect(posted(wled).at(-1)!.body).toEqual({ on: false });
  });

  it("a profile whose Home Assistant address differs gets no token", async () => {
    const items = await storageItems(session);
    const store = JSON.parse(items["gantrove.profile-store"]!);
    store.profiles.push({ id: "p2", name: "Other", icon: "OT", color: "#000000" });
    store.activeId = "p2";
    await seedStorage(session, {
      ...items,
      "gantrove.profile-store": JSON.stringify(store),
      "gantrove.home-assistant.url.p2": otherHubUrl,
      "gantrove.home-assistant.lights.p2": items["gantrove.home-assistant.lights.default"]!,
    });
    expect(await runStep({ type: "homeAssistant", deviceId: "ha:light.desk_lamp", value: "turn_on" })).toBe(kOtherOriginText);
    expect(await runStep({ type: "light", deviceId: "ha:light.desk_lamp", value: "#00ff00" })).toBe(kOtherOriginText);
    expect(otherHub.seen).toEqual([]);
  });

  it("without a Secret Service, Connect fails and no token is kept in storage or files", async () => {
    await close(session);
    driver.stop();
    driver = await Driver.start({ env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/bus" } });
    session = await driver.open(["--overlay-port=0"]);
    const secret = "no-secret-service-token-91c2";
    await seedStorage(session, {});
    await openLighting();
    await connectHomeAssistant(secret);
    await toastSays(session, (text) => text.startsWith("The credential store is not available"));
    const items = await storageItems(session);
    expect(Object.values(items).some((value) => value.includes(secret))).toBe(false);
    expect(items["gantrove.home-assistant.url.default"]).toBeUndefined();
    await close(session);
    const dirs = [process.env.XDG_DATA_HOME, process.env.XDG_CONFIG_HOME, process.env.XDG_CACHE_HOME].filter((d): d is string => !!d);
    const found = spawnSync("grep", ["-rlaF", secret, ...dirs], { encoding: "utf8" });
    expect(found.stdout).toBe("");
  });
});
