// The six device step kinds: their runs against fake devices and a scripted OBS, their new-step
// fields, stored-step rules and editor fields.
import { render } from "lit-html";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { kStepLabels, readStep } from "../../actions/model";
import type { StepContext } from "../../actions/steps/kinds";
import { FakeBridge } from "../../host/tests/fake-bridge";
import { useStorage } from "../../settings/storage";
import { QuotaStorage } from "../../settings/tests/quota-storage";
import { loadProfileStore } from "../../settings/store";
import { kDeviceActionSteps } from "../action-steps";
import { ObsClient } from "../obs-client";
import { obsState, resetObs, useObsClient } from "../obs-state";
import { kTokenOriginKey, loadLighting } from "../settings";
import { deviceStepKind, kDeviceStepKinds, type DeviceStep, type StepRunContext } from "../steps";
import { answeringSocket, FakeHttp, FakeKeyring, ScriptedSocket } from "./fakes";

const kHub = "http://hub.local:8123";
const wled = (id: string, change: Record<string, unknown> = {}) => ({
  id,
  name: `Strip ${id}`,
  url: `http://192.168.1.${id.length + 40}`,
  color: "#16e7f0",
  brightness: 180,
  on: true,
  presets: [],
  effects: [{ id: 7, name: "Fire" }, { id: 9, name: "Rain" }],
  ...change,
});
const haLight = (object: string, change: Record<string, unknown> = {}) => ({
  id: `ha:light.${object}`,
  entity_id: `light.${object}`,
  name: `Lamp ${object}`,
  group: "",
  supportsColor: true,
  supportsBrightness: true,
  effects: ["Fire"],
  ...change,
});

let bridge: FakeBridge;
let http: FakeHttp;
let storage: QuotaStorage;
let sockets: ScriptedSocket[];

const context = (profileId = "default"): StepRunContext => ({
  profileId,
  fillPlaceholders: (template) => template.replaceAll("{username}", "ana"),
});
const step = (type: string, change: Partial<DeviceStep> = {}): DeviceStep => ({ id: "s1", type, value: "", ...change });
const run = (type: string, change: Partial<DeviceStep>, profileId?: string) => deviceStepKind(type)!.run(step(type, change), context(profileId));

async function failure(promise: Promise<unknown>): Promise<string> {
  try {
    await promise;
  } catch (error) {
    return (error as Error).message;
  }
  return "resolved";
}

function seed(devices: unknown[], entities: unknown[]): void {
  storage.setItem("gantrove.lights.default", JSON.stringify(devices));
  storage.setItem("gantrove.home-assistant.lights.default", JSON.stringify(entities));
  loadLighting();
}

// A connected OBS on a scripted socket that answers every request with success.
async function connectObs(): Promise<ScriptedSocket> {
  const ok = () => ({});
  const answers = { SetCurrentProgramScene: ok, SetInputSettings: ok, SetInputMute: ok };
  const client = new ObsClient((url) => (sockets[sockets.length] = answeringSocket(url, answers)));
  useObsClient(client);
  await client.connect("127.0.0.1", 4455, "", () => {});
  return sockets.at(-1)!;
}

beforeEach(() => {
  bridge = new FakeBridge().install();
  http = new FakeHttp(bridge);
  const keyring = new FakeKeyring(bridge);
  keyring.entries.set("app.gantrove.desktop/home-assistant-token", [...new TextEncoder().encode("tok")]);
  storage = new QuotaStorage();
  useStorage(storage);
  loadProfileStore();
  storage.setItem("gantrove.home-assistant.url.default", kHub);
  storage.setItem(kTokenOriginKey, kHub);
  sockets = [];
  useObsClient(new ObsClient(() => new ScriptedSocket("ws://unused")));
  resetObs();
});
afterEach(() => {
  FakeBridge.uninstall();
  useStorage(undefined);
});

describe("light steps", () => {
  it("a group step sends every member in order: WLED fx 0 for an unknown effect, 255 without brightness", async () => {
    seed([wled("a", { group: "Desk" }), wled("bb")], [haLight("lamp", { group: "Desk" }), haLight("hall")]);
    await run("light", { deviceId: "group:Desk", value: "#ff0000", effect: "Sparkle" });
    expect(http.urls()).toEqual(["POST http://192.168.1.41/json/state", `POST ${kHub}/api/services/light/turn_on`]);
    expect(http.sent[0]!.body).toEqual({ on: true, bri: 255, seg: [{ col: [[255, 0, 0]], fx: 0 }] });
    expect(http.sent[1]!.body).toEqual({ entity_id: "light.lamp", rgb_color: [255, 0, 0], brightness: 255 });
  });

  it("sends a known effect, and to a light only what it supports", async () => {
    seed([wled("a", { group: "Desk" })], [haLight("plain", { group: "Desk", supportsColor: false, supportsBrightness: false })]);
    await run("light", { deviceId: "group:Desk", value: "#00ff00", brightness: 40, effect: "Fire" });
    expect(http.sent.map((r) => r.body)).toEqual([
      { on: true, bri: 40, seg: [{ col: [[0, 255, 0]], fx: 7 }] },
      { entity_id: "light.plain", effect: "Fire" },
    ]);
  });

  it("the first failing target fails the step and the rest are not sent", async () => {
    seed([wled("a", { group: "Desk" }), wled("bb", { group: "Desk" })], [haLight("lamp", { group: "Desk" })]);
    http.reply = (request) => (request.url.includes(".41") ? { status: 500 } : { status: 200, body: {} });
    expect(await failure(run("lightOff", { deviceId: "group:Desk" }))).toBe("WLED returned HTTP 500.");
    expect(http.urls()).toEqual(["POST http://192.168.1.41/json/state"]);
  });

  it("turns a single light off", async () => {
    seed([], [haLight("lamp")]);
    await run("lightOff", { deviceId: "ha:light.lamp" });
    expect(http.sent.map((r) => [r.url, r.body])).toEqual([[`${kHub}/api/services/light/turn_off`, { entity_id: "light.lamp" }]]);
  });

  it.each(["gone", "group:Nowhere", "group:", "ha:switch.fan"])("a step naming %s fails as unavailable", async (deviceId) => {
    seed([wled("a")], [{ ...haLight("x"), id: "ha:switch.fan", entity_id: "switch.fan" }]);
    expect(await failure(run("light", { deviceId, value: "#ffffff" }))).toBe("Lighting device or group is unavailable.");
    expect(http.sent).toEqual([]);
  });
});

describe("Home Assistant step", () => {
  it("calls the service at the address of the profile that started the run", async () => {
    storage.setItem("gantrove.home-assistant.url.second", "http://other.local:8123");
    expect(await failure(run("homeAssistant", { deviceId: "ha:cover.garage", value: "open_cover" }, "second"))).toBe(
      "The saved Home Assistant token belongs to another address. Connect again to use this one.",
    );
    expect(http.sent).toEqual([]);
    await run("homeAssistant", { deviceId: "ha:cover.garage", value: "open_cover" });
    expect(http.sent.map((r) => [r.url, r.body])).toEqual([[`${kHub}/api/services/cover/open_cover`, { entity_id: "cover.garage" }]]);
  });
});

describe("OBS steps", () => {
  it("send their requests, the text template filled", async () => {
    const socket = await connectObs();
    await run("obsScene", { value: "Gaming" });
    await run("obsText", { deviceId: "Banner", value: "Thanks {username}!" });
    await run("obsMute", { deviceId: "Mic", value: "true" });
    await run("obsMute", { deviceId: "Mic", value: "false" });
    expect(socket.sent.filter((m) => m.op === 6).map((m) => [m.d.requestType, m.d.requestData])).toEqual([
      ["SetCurrentProgramScene", { sceneName: "Gaming" }],
      ["SetInputSettings", { inputName: "Banner", inputSettings: { text: "Thanks ana!" }, overlay: true }],
      ["SetInputMute", { inputName: "Mic", inputMuted: true }],
      ["SetInputMute", { inputName: "Mic", inputMuted: false }],
    ]);
  });

  it("fail while OBS is not connected", async () => {
    expect(await failure(run("obsText", { deviceId: "Banner", value: "x" }))).toBe("Connect to OBS first.");
  });
});

describe("new steps and stored steps", () => {
  it("new steps take the first device, entity service, scene and inputs, else empty", () => {
    const fresh = () => Object.fromEntries(kDeviceStepKinds.map((kind) => [kind.type, kind.newStep()]));
    seed([], []);
    expect(fresh()).toEqual({
      light: { value: "#16e7f0", deviceId: "", brightness: 255 },
      lightOff: { value: "", deviceId: "" },
      homeAssistant: { value: "", deviceId: "" },
      obsScene: { value: "" },
      obsText: { value: "Thanks {username}!", deviceId: "" },
      obsMute: { value: "true", deviceId: "" },
    });
    seed([wled("a")], [{ ...haLight("x"), id: "ha:media_player.tv", entity_id: "media_player.tv" }]);
    Object.assign(obsState, { scenes: ["Intro", "Game"], textInputs: ["Banner"], audioInputs: [{ inputName: "Mic", inputMuted: false }] });
    expect(fresh()).toMatchObject({
      light: { deviceId: "a" },
      lightOff: { deviceId: "a" },
      homeAssistant: { value: "media_play", deviceId: "ha:media_player.tv" },
      obsScene: { value: "Intro" },
      obsText: { deviceId: "Banner" },
      obsMute: { deviceId: "Mic" },
    });
    expect(kDeviceStepKinds.map((kind) => kind.label)).toEqual([
      "Set light color",
      "Turn light off",
      "Home Assistant action",
      "Switch OBS scene",
      "Set OBS text",
      "Mute OBS audio",
    ]);
  });

  it.each([
    ["light", { value: "#ABCDEF", deviceId: "group:Desk", brightness: 255 }, true],
    ["light", { value: "#ABCDEF", deviceId: "a" }, true],
    ["light", { value: "#abcde", deviceId: "a", brightness: 10 }, false],
    ["light", { value: "#abcdef", deviceId: "a", brightness: 0 }, false],
    ["light", { value: "#abcdef", brightness: 10 }, false],
    ["lightOff", { value: "" }, false],
    ["homeAssistant", { deviceId: "ha:cover.garage", value: "stop_cover" }, true],
    ["homeAssistant", { deviceId: "ha:cover.garage", value: "turn_on" }, false],
    ["homeAssistant", { deviceId: "cover.garage", value: "stop_cover" }, false],
    ["homeAssistant", { deviceId: "ha:Cover.garage", value: "stop_cover" }, false],
    ["obsText", { value: "x" }, false],
    ["obsMute", { deviceId: "Mic", value: "true" }, true],
    ["obsMute", { deviceId: "Mic", value: "yes" }, false],
    ["obsScene", { value: "" }, true],
  ])("%s %j valid: %s", (type, fields, valid) => {
    expect(deviceStepKind(type)!.isValid({ id: "s", type, ...fields })).toBe(valid);
  });
});

describe("editor fields", () => {
  const host = () => document.body.appendChild(document.createElement("div"));
  const options = (element: Element, label: string) =>
    [...element.querySelectorAll<HTMLSelectElement>(`select[aria-label="${label}"] option`)].map((o) => [o.textContent!.trim(), o.hasAttribute("selected")]);

  it("a stored scene OBS has not reported stays selected with a hint", () => {
    Object.assign(obsState, { scenes: ["Intro", "Game"] });
    const element = host();
    render(deviceStepKind("obsScene")!.fields(step("obsScene", { value: "Old scene" }), () => {}), element);
    expect(options(element, "OBS scene")).toEqual([
      ["Choose an OBS scene…", false],
      ["Intro", false],
      ["Game", false],
      ["Old scene · reconnect OBS to refresh", true],
    ]);
  });

  it("lights list targets then groups, and a group offers only what every member supports", () => {
    seed([wled("a", { group: "Desk" })], [haLight("lamp", { group: "Desk", supportsColor: false, effects: ["Fire", "Blink"] })]);
    const element = host();
    render(deviceStepKind("light")!.fields(step("light", { value: "#ffffff", deviceId: "group:Desk" }), () => {}), element);
    expect(options(element, "Light").map(([label]) => label)).toEqual(["Choose a WLED device…", "[Desk] Strip a", "[Desk] Lamp lamp", "Desk · light group"]);
    expect(element.querySelector('input[type="color"]')).toBeNull();
    expect(element.querySelector('input[type="range"]')).not.toBeNull();
    expect(options(element, "Effect")).toEqual([
      ["Use color only", true],
      ["Fire", false],
    ]);
  });

  it("choosing a Home Assistant device also takes its first service", () => {
    seed([], [haLight("lamp"), { ...haLight("v"), id: "ha:vacuum.bot", entity_id: "vacuum.bot", name: "Bot", group: "Hall" }]);
    const element = host();
    const edit = vi.fn();
    render(deviceStepKind("homeAssistant")!.fields(step("homeAssistant", { deviceId: "ha:light.lamp", value: "turn_off" }), edit), element);
    expect(options(element, "Home Assistant device").map(([label]) => label)).toContain("[Hall] Bot · vacuum.bot");
    expect(options(element, "Action")).toEqual([
      ["turn on", false],
      ["turn off", true],
    ]);
    const select = element.querySelector<HTMLSelectElement>('select[aria-label="Home Assistant device"]')!;
    select.value = "ha:vacuum.bot";
    select.dispatchEvent(new Event("change"));
    expect(edit).toHaveBeenCalledWith({ deviceId: "ha:vacuum.bot", value: "start" });
  });
});

describe("in the actions' step table", () => {
  it("offers the six kinds with the actions' labels; a new step survives the actions' reader", () => {
    seed([wled("d1")], [haLight("desk")]);
    expect(kDeviceActionSteps.map((kind) => [kind.type, kind.label])).toEqual(kDeviceActionSteps.map((kind) => [kind.type, kStepLabels[kind.type]]));
    for (const kind of kDeviceActionSteps) {
      const stored = { id: "s9", type: kind.type, ...kind.create() };
      expect(readStep(JSON.parse(JSON.stringify(stored))), kind.type).toEqual(stored);
    }
  });

  it("runs with the engine's context: its fill and its profile", async () => {
    const socket = await connectObs();
    const obsText = kDeviceActionSteps.find((kind) => kind.type === "obsText")!;
    const engineContext = { trigger: {}, profileId: "default", fill: (template: string) => template.replace("{username}", "bo") } as unknown as StepContext;
    await obsText.run({ id: "s1", type: "obsText", deviceId: "Banner", value: "Hi {username}" }, engineContext);
    expect(socket.sent.filter((m) => m.op === 6).map((m) => m.d.requestData)).toEqual([{ inputName: "Banner", inputSettings: { text: "Hi bo" }, overlay: true }]);
  });
});
