// The Lighting, Connections and OBS pages under happy-dom, with fake devices and a scripted OBS.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeBridge } from "../../host/tests/fake-bridge";
import { switchProfile } from "../../settings/profiles";
import { useStorage } from "../../settings/storage";
import { QuotaStorage } from "../../settings/tests/quota-storage";
import { loadProfileStore, profileStore } from "../../settings/store";
import { navigate, renderView } from "../../shell/navigation";
import { freshWindow, settle, text } from "../../shell/tests/dom";
import { mergeDiscovered } from "../lighting-actions";
import type { HomeAssistantEntity } from "../model";
import { ObsClient } from "../obs-client";
import { obsState, resetObs, useObsClient } from "../obs-state";
import { kTokenOriginKey, loadLighting, loadObsConnection, wledDevices } from "../settings";
import "../register";
import { answeringSocket, FakeHttp, FakeKeyring, type ObsAnswer, type ScriptedSocket } from "./fakes";

let bridge: FakeBridge;
let http: FakeHttp;
let keyring: FakeKeyring;
let storage: QuotaStorage;

const toast = () => text("toast");
const page = () => document.getElementById("page")!;
const buttons = (label: string) => [...page().querySelectorAll<HTMLButtonElement>("button")].filter((b) => b.textContent!.trim() === label);
const button = (label: string) => buttons(label)[0]!;
const field = (name: string) => page().querySelector<HTMLInputElement>(`[name="${name}"]`)!;
const submit = (name: string) => field(name).form!.requestSubmit();
const device = (id: string, change: Record<string, unknown> = {}) => ({
  id,
  name: `Strip ${id}`,
  url: `http://192.168.1.${10 + Number(id)}`,
  color: "#16e7f0",
  brightness: 180,
  on: true,
  presets: [],
  ...change,
});
const entity = (object: string): HomeAssistantEntity => ({
  id: `ha:light.${object}`,
  entity_id: `light.${object}`,
  name: object,
  group: "",
  supportsColor: true,
  supportsBrightness: true,
  effects: [],
});

// Lets the fake plug-ins' promise chains finish. The fakes answer in promise callbacks only (no
// timer, no I/O), so turns of the microtask queue are enough however busy the machine is.
async function idle(): Promise<void> {
  await settle(80);
}

beforeEach(() => {
  bridge = new FakeBridge().install();
  http = new FakeHttp(bridge);
  keyring = new FakeKeyring(bridge);
  storage = new QuotaStorage();
  useStorage(storage);
  loadProfileStore();
  freshWindow();
});
afterEach(() => {
  FakeBridge.uninstall();
  useStorage(undefined);
});

describe("Lighting page", () => {
  it("adds a device, checks it and takes its state", async () => {
    http.reply = () => ({
      status: 200,
      body: { info: { name: "WLED-Shelf" }, state: { on: false, bri: 300, seg: [{ fx: 9, col: [[255, 0, 16], [0, 0, 0]] }] }, effects: ["Solid", "Blink"] },
    });
    renderView("Lighting");
    expect(page().textContent).toContain("No lighting devices added");
    field("wled-address").value = "192.168.1.50";
    submit("wled-address");
    await idle();
    expect(http.urls()).toEqual(["GET http://192.168.1.50/json"]);
    expect(toast()).toBe("WLED 1 connected.");
    const [stored] = JSON.parse(storage.getItem("gantrove.lights.default")!);
    expect(stored).toMatchObject({ name: "WLED 1", url: "http://192.168.1.50", on: false, brightness: 255, effect: 9, color: "#ff0010", hardwareName: "WLED-Shelf" });
    expect(stored).not.toHaveProperty("online");
    expect(page().querySelector(".device-card__status")!.textContent).toBe("Connected");
    expect(page().textContent).toContain("WLED-Shelf · http://192.168.1.50");
  });

  it.each([
    ["the 16-device limit, WLED and entities together", 10, 6, "192.168.1.60", "Gantrove controls up to 16 lighting devices. Remove one to add another."],
    ["an address already added", 1, 0, "http://192.168.1.11/", "This WLED address is already added."],
    ["an address outside the network", 0, 0, "203.0.113.9", "Enter a local WLED IP address or .local name, such as 192.168.1.50."],
  ])("refuses %s", async (_name, devices, entities, address, sentence) => {
    storage.setItem("gantrove.lights.default", JSON.stringify(Array.from({ length: devices }, (_, i) => device(String(i + 1)))));
    storage.setItem("gantrove.home-assistant.lights.default", JSON.stringify(Array.from({ length: entities }, (_, i) => entity(`l${i}`))));
    renderView("Lighting");
    field("wled-address").value = address;
    submit("wled-address");
    await idle();
    expect(toast()).toBe(sentence);
    expect(wledDevices()).toHaveLength(devices);
    expect(http.sent).toEqual([]);
  });

  it("a full storage keeps the list as it was", async () => {
    renderView("Lighting");
    storage.refuse = true;
    field("wled-address").value = "192.168.1.50";
    submit("wled-address");
    await idle();
    expect(toast()).toBe("Lighting settings could not be saved on this device.");
    expect(wledDevices()).toEqual([]);
    expect(http.sent).toEqual([]);
  });

  it("a failed change brings the previous look back and marks the device not connected", async () => {
    storage.setItem("gantrove.lights.default", JSON.stringify([device("1", { color: "#112233", brightness: 50, effect: 2 })]));
    http.reply = () => ({ status: 503, body: "busy" });
    renderView("Lighting");
    const colour = page().querySelector<HTMLInputElement>('input[type="color"]')!;
    colour.value = "#ffffff";
    colour.dispatchEvent(new Event("input"));
    button("Apply color").click();
    await idle();
    expect(http.sent[0]!.body).toEqual({ on: true, bri: 50, seg: [{ col: [[255, 255, 255]], fx: 2 }] });
    expect(toast()).toBe("Could not update Strip 1: WLED returned HTTP 503.");
    expect(wledDevices()[0]).toMatchObject({ color: "#112233", brightness: 50, effect: 2, online: false });
    expect(page().querySelector(".device-card__status")!.textContent).toBe("Not connected");
  });

  // The slider writes its percentage as it moves; the page drawn after "Apply color" must still
  // draw it, with the look the device kept.
  it.each([
    ["taken", 200, "100", "Connected"],
    ["refused", 503, "20", "Not connected"],
  ])("a dragged brightness the device %s is drawn again after applying", async (_how, status, percent, state) => {
    storage.setItem("gantrove.lights.default", JSON.stringify([device("1", { brightness: 50 })]));
    http.reply = () => ({ status, body: status === 200 ? {} : "busy" });
    renderView("Lighting");
    const shown = () => page().querySelector("output")!.textContent;
    expect(shown()).toBe("20");
    const slider = page().querySelector<HTMLInputElement>('input[type="range"]')!;
    slider.value = "255";
    slider.dispatchEvent(new Event("input"));
    expect(shown()).toBe("100");
    button("Apply color").click();
    await idle();
    expect([shown(), page().querySelector(".device-card__status")!.textContent]).toEqual([percent, state]);
  });

  it("connects Home Assistant and loads what fits beside the WLED devices", async () => {
    storage.setItem("gantrove.lights.default", JSON.stringify(Array.from({ length: 14 }, (_, i) => device(String(i + 1)))));
    http.reply = (request) =>
      request.url.endsWith("/api/states")
        ? { status: 200, body: ["a", "b", "c"].map((o) => ({ entity_id: `light.${o}`, attributes: { friendly_name: `Lamp ${o}` } })) }
        : { status: 200, body: { message: "API running." } };
    renderView("Lighting");
    field("ha-url").value = "http://hub.local:8123";
    field("ha-token").value = "tok";
    submit("ha-url");
    expect(button("Connecting…").disabled).toBe(true);
    await idle();
    expect(toast()).toBe("Connected to Home Assistant · 2 devices loaded; 1 more did not fit the 16-device limit.");
    expect(keyring.token()).toBe("tok");
    expect(field("ha-token").value).toBe("");
    expect(page().textContent).toContain("2 supported Home Assistant entities");
    expect(storage.getItem(kTokenOriginKey)).toBe("http://hub.local:8123");
  });

  it("a Home Assistant connect without a credential store stores no token anywhere", async () => {
    keyring.failure = "The credential store is not available: Could not connect: No such file or directory";
    renderView("Lighting");
    field("ha-url").value = "http://hub.local:8123";
    field("ha-token").value = "tok-secret";
    submit("ha-url");
    await idle();
    expect(toast()).toBe(keyring.failure);
    expect(button("Connect and load devices").disabled).toBe(false);
    expect([...storage.items.values()].some((value) => value.includes("tok-secret"))).toBe(false);
    expect(storage.getItem("gantrove.home-assistant.url.default")).toBeNull();
  });
});

describe("Home Assistant discovery merge", () => {
  it("keeps saved names and groups, adds new ones up to the limit, drops what is gone", () => {
    const saved = [{ ...entity("a"), name: "My lamp", group: "Desk" }, entity("gone")];
    const discovered = ["n1", "a", "n2", "n3"].map(entity);
    const merged = mergeDiscovered(discovered, saved, 13);
    expect(merged.entities.map((e) => [e.id, e.name, e.group])).toEqual([
      ["ha:light.a", "My lamp", "Desk"],
      ["ha:light.n1", "n1", ""],
      ["ha:light.n2", "n2", ""],
    ]);
    expect(merged.leftOut).toBe(1);
    expect(mergeDiscovered(discovered, saved, 16).entities.map((e) => e.id)).toEqual(["ha:light.a"]);
  });
});

describe("Connections page", () => {
  it("tells each provider's state and opens the matching Lighting form", async () => {
    renderView("Connections");
    const statuses = () => [...page().querySelectorAll(".provider-card__status")].map((p) => p.textContent);
    expect(statuses()).toEqual(["Not connected", "Not connected", "Connect Home Assistant first", "Connect Home Assistant first", "Connect Home Assistant first"]);
    storage.setItem("gantrove.lights.default", JSON.stringify([device("1"), device("2")]));
    storage.setItem("gantrove.home-assistant.url.default", "http://hub.local:8123");
    renderView("Connections");
    expect(statuses()).toEqual([
      "2 saved · check each device in Lighting",
      "0 saved entities · check the connection in Lighting",
      "Set up in Home Assistant",
      "Set up in Home Assistant",
      "Set up in Home Assistant",
    ]);
    expect(page().querySelector('a[href="mailto:help@gantrove.test"]')).not.toBeNull();
    button("Open WLED setup").click();
    await idle();
    expect(text("crumb")).toBe("Lighting");
  });
});

describe("OBS page", () => {
  let sockets: ScriptedSocket[];
  const scenes = ["Intro", "Game", "Outro"];
  const answers: Record<string, ObsAnswer> = {
    GetSceneList: () => ({ scenes: scenes.map((sceneName) => ({ sceneName })), currentProgramSceneName: "Game" }),
    GetSceneItemList: ({ sceneName }) => ({
      sceneItems: sceneName === "Game" ? [{ sceneItemId: 3, sourceName: "Cam", sceneItemEnabled: false }] : [],
    }),
    GetInputList: () => ({
      inputs: [
        { inputName: "Banner", inputKind: "text_ft2_source_v2" },
        { inputName: "Mic", inputKind: "pulse_input_capture" },
        { inputName: "Colour", inputKind: "color_source_v3" },
      ],
    }),
    GetInputMute: ({ inputName }) => (inputName === "Mic" ? { inputMuted: true } : new Error("The specified input does not support audio.")),
    GetInputSettings: () => ({ inputSettings: { text: "Hello" } }),
    SetCurrentProgramScene: () => ({}),
    SetInputMute: () => ({}),
  };

  beforeEach(() => {
    sockets = [];
    useObsClient(new ObsClient((url) => (sockets[sockets.length] = answeringSocket(url, answers))));
    resetObs();
    loadObsConnection();
  });

  async function connectOnPage(host = "127.0.0.1"): Promise<void> {
    await navigate("OBS integration");
    field("obs-host").value = host;
    field("obs-password").value = "pw";
    submit("obs-host");
    await idle();
  }

  it("connects, loads scenes, sources and inputs, and forgets the password", async () => {
    await connectOnPage();
    expect(text("obs-status")).toBe("Connected to OBS Studio");
    expect(text("obs-current-scene")).toBe("Game");
    expect(obsState).toMatchObject({ shownScene: "Game", textInputs: ["Banner"], chosenText: "Banner", text: "Hello" });
    expect(obsState.audioInputs).toEqual([{ inputName: "Mic", inputMuted: true }]);
    expect(page().querySelector('[aria-label="Show Cam"]')).not.toBeNull();
    expect(field("obs-password").value).toBe("");
    expect(JSON.parse(storage.getItem("gantrove.obs-connection.default")!)).toEqual({ host: "127.0.0.1", port: 4455 });
  });

  it("shows a host the rules refuse as the status and opens nothing", async () => {
    await connectOnPage("127.0.0.2");
    expect(text("obs-status")).toBe("OBS must be on this PC or your local network.");
    expect(sockets).toEqual([]);
  });

  it("follows OBS's events", async () => {
    await connectOnPage();
    const socket = sockets[0]!;
    // The user is typing a new text while OBS's events redraw the page.
    const typing = page().querySelector<HTMLTextAreaElement>("#obs-text")!;
    typing.value = "Hello, half typed";
    typing.dispatchEvent(new Event("input", { bubbles: true }));
    socket.receive({ op: 5, d: { eventType: "SceneItemEnableStateChanged", eventData: { sceneName: "Game", sceneItemId: 3, sceneItemEnabled: true } } });
    socket.receive({ op: 5, d: { eventType: "InputMuteStateChanged", eventData: { inputName: "Mic", inputMuted: false } } });
    await idle();
    expect(page().querySelector('[data-item="Cam"]')!.textContent).toContain("Visible");
    expect(page().querySelector('[data-input="Mic"]')!.textContent).toContain("Unmuted");
    expect(typing.value).toBe("Hello, half typed");
    socket.receive({ op: 5, d: { eventType: "CurrentProgramSceneChanged", eventData: { sceneName: "Intro" } } });
    await idle();
    expect(text("obs-current-scene")).toBe("Intro");
    expect(page().textContent).toContain("This scene has no sources, or the source list is empty.");
    socket.closed();
    await idle();
    expect(text("obs-status")).toBe("OBS disconnected");
    expect(text("obs-state-pill")).toBe("Disconnected");
  });

  it("a profile switch disconnects and loads the new profile's settings", async () => {
    storage.setItem("gantrove.profile-store", JSON.stringify({ ...profileStore(), profiles: [...profileStore().profiles, { id: "p2", name: "Two", icon: "2", color: "#000000" }] }));
    storage.setItem("gantrove.obs-connection.p2", '{"host":"obs.local","port":4460}');
    loadProfileStore();
    await connectOnPage();
    switchProfile("p2");
    await idle();
    expect(sockets[0]!.closeCalls).toBe(1);
    expect(obsState).toMatchObject({ connected: false, status: "Not connected", scenes: [], textInputs: [], audioInputs: [] });
    expect(field("obs-host").value).toBe("obs.local");
    expect(field("obs-port").value).toBe("4460");
  });
});

describe("lighting lists follow the profile", () => {
  it("reloads on a switch", () => {
    storage.setItem("gantrove.profile-store", JSON.stringify({ ...profileStore(), profiles: [...profileStore().profiles, { id: "p2", name: "Two", icon: "2", color: "#000000" }] }));
    storage.setItem("gantrove.lights.p2", JSON.stringify([device("1")]));
    loadProfileStore();
    loadLighting();
    expect(wledDevices()).toEqual([]);
    switchProfile("p2");
    expect(wledDevices().map((d) => d.id)).toEqual(["1"]);
  });
});
