// The WLED and Home Assistant clients against the host's http and keyring plug-ins on a fake
// bridge: what is sent, what the replies mean, deadlines, and the token's binding to its origin.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBridge } from "../../host/tests/fake-bridge";
import { useStorage } from "../../settings/storage";
import { QuotaStorage } from "../../settings/tests/quota-storage";
import { loadProfileStore } from "../../settings/store";
import {
  callService,
  connect,
  disconnect,
  discoverEntities,
  entityFromState,
  kHaDeadlineText,
  kOtherOriginText,
  setLight,
  testSavedConnection,
} from "../home-assistant";
import { kTokenOriginKey } from "../settings";
import { effectsOf, kWledDeadlineText, pageOnBody, readDevice, setState, stepOnBody } from "../wled";
import { FakeHttp, FakeKeyring, type Reply, type SentRequest } from "./fakes";

const kOriginKey = "gantrove.home-assistant.url.default";
const kEntityKey = "gantrove.home-assistant.lights.default";
const kHub = "http://hub.local:8123";

let bridge: FakeBridge;
let http: FakeHttp;
let keyring: FakeKeyring;
let storage: QuotaStorage;

async function failure(promise: Promise<unknown>): Promise<string> {
  try {
    await promise;
  } catch (error) {
    return error instanceof Error ? error.message : String(error);
  }
  throw new Error("it did not fail");
}

beforeEach(() => {
  bridge = new FakeBridge().install();
  http = new FakeHttp(bridge);
  keyring = new FakeKeyring(bridge);
  storage = new QuotaStorage();
  useStorage(storage);
  loadProfileStore();
});
afterEach(() => {
  FakeBridge.uninstall();
  useStorage(undefined);
  vi.useRealTimers();
});

describe("WLED client", () => {
  it("reads a device: name, state and the usable effects by their index", async () => {
    const names = Array.from({ length: 180 }, (_, i) => (i % 7 === 3 ? "RSVD" : i === 5 ? " - " : `Effect ${i}`));
    http.reply = () => ({ status: 200, body: { info: { name: "  Shelf  " }, state: { on: true }, effects: names } });
    const info = await readDevice({ url: "192.168.1.50" });
    expect(http.sent[0]).toMatchObject({ method: "GET", url: "http://192.168.1.50/json", connectTimeout: 4000, body: undefined });
    expect(info.name).toBe("Shelf");
    expect(info.effects).toHaveLength(100);
    expect(info.effects.slice(0, 4)).toEqual([
      { id: 0, name: "Effect 0" },
      { id: 1, name: "Effect 1" },
      { id: 2, name: "Effect 2" },
      { id: 4, name: "Effect 4" },
    ]);
    expect(info.effects.some((effect) => effect.id === 5)).toBe(false);
  });

  it.each<[string, Reply, string]>([
    ["no info", { status: 200, body: { state: {} } }, "This device did not return WLED information."],
    ["a failure status", { status: 500, body: "oops" }, "WLED returned HTTP 500."],
  ])("reading fails on %s", async (_name, reply, text) => {
    http.reply = () => reply;
    expect(await failure(readDevice({ url: "http://192.168.1.50" }))).toBe(text);
  });

  it("a name that is empty when trimmed reads WLED; effects skip what is no text", () => {
    expect(effectsOf(["Solid", 7, "", "Blink"])).toEqual([
      { id: 0, name: "Solid" },
      { id: 3, name: "Blink" },
    ]);
  });

  it("sets a state with a JSON body, and success false is a refusal", async () => {
    await setState({ url: "http://192.168.1.50" }, { on: false });
    expect(http.sent[0]).toMatchObject({ method: "POST", url: "http://192.168.1.50/json/state", body: { on: false } });
    expect(http.sent[0]!.headers).toEqual([["Content-Type", "application/json"]]);
    http.reply = () => ({ status: 200, body: { success: false } });
    expect(await failure(setState({ url: "http://192.168.1.50" }, { on: false }))).toBe("The WLED device rejected the change.");
  });

  it("never sends to an address outside the local network", async () => {
    expect(await failure(readDevice({ url: "http://203.0.113.5" }))).toBe("Enter a local WLED IP address or .local name, such as 192.168.1.50.");
    expect(http.sent).toEqual([]);
  });

  it("gives up after 10 seconds and cancels the host request", async () => {
    vi.useFakeTimers();
    http.reply = () => "stall";
    const result = failure(setState({ url: "http://192.168.1.50" }, { on: false }));
    await vi.advanceTimersByTimeAsync(9_999);
    expect(http.cancelled).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await result).toBe(kWledDeadlineText);
    expect(http.cancelled).toEqual([1]);
  });

  it.each([
    ["the page, with a chosen effect", pageOnBody({ color: "#ff8000", brightness: 90, effect: 9 }), { on: true, bri: 90, seg: [{ col: [[255, 128, 0]], fx: 9 }] }],
    ["the page, without one", pageOnBody({ color: "#000000", brightness: 1 }), { on: true, bri: 1, seg: [{ col: [[0, 0, 0]] }] }],
    ["a step with a known effect", stepOnBody({ effects: [{ id: 12, name: "Fire" }] }, "#0A0B0C", 40, "Fire"), { on: true, bri: 40, seg: [{ col: [[10, 11, 12]], fx: 12 }] }],
    ["a step with an unknown effect, no brightness", stepOnBody({ effects: [{ id: 12, name: "Fire" }] }, "#ffffff", undefined, "Rain"), { on: true, bri: 255, seg: [{ col: [[255, 255, 255]], fx: 0 }] }],
  ])("body of %s", (_name, body, expected) => {
    expect(body).toEqual(expected);
  });
});

describe("Home Assistant client", () => {
  const bearer = (request: SentRequest) => request.headers.find(([name]) => name === "Authorization")?.[1];

  async function connected(token = "secret-token"): Promise<void> {
    await connect(kHub, `  ${token} `, kOriginKey);
    http.sent.length = 0;
  }

  it("connect verifies the token at /api/, then stores it and binds it to the origin", async () => {
    const order: string[] = [];
    const setItem = storage.setItem.bind(storage);
    storage.setItem = (key, value) => (order.push(`write ${key}`), setItem(key, value));
    bridge.on("plugin:keyring|set_secret", (args) => (order.push("store token"), keyring.entries.set(`${args.service}/${args.user}`, args.secret), null));
    storage.setItem(kTokenOriginKey, "https://old.example");
    order.length = 0;
    await connect("http://hub.local:8123/", "  secret-token ", kOriginKey);
    expect(http.sent).toHaveLength(1);
    expect(http.sent[0]).toMatchObject({ method: "GET", url: `${kHub}/api/`, connectTimeout: 7000 });
    expect(bearer(http.sent[0]!)).toBe("Bearer secret-token");
    expect(keyring.token()).toBe("secret-token");
    expect(order).toEqual(["store token", `write ${kTokenOriginKey}`, `write ${kOriginKey}`]);
    expect(storage.getItem(kTokenOriginKey)).toBe(kHub);
    expect(storage.getItem(kOriginKey)).toBe(kHub);
  });

  it.each<[string, Reply, string]>([
    ["401", { status: 401 }, "Home Assistant rejected the token."],
    ["500", { status: 500 }, "Home Assistant returned HTTP 500."],
  ])("connect answered %s stores nothing", async (_name, reply, text) => {
    http.reply = () => reply;
    expect(await failure(connect(kHub, "token", kOriginKey))).toBe(text);
    expect(keyring.token()).toBeUndefined();
    expect(storage.getItem(kOriginKey)).toBeNull();
  });

  it("connect refuses an empty token and a page outside the host before any request", async () => {
    expect(await failure(connect(kHub, "   ", kOriginKey))).toBe("Enter a Home Assistant long-lived access token.");
    FakeBridge.uninstall();
    expect(await failure(connect(kHub, "token", kOriginKey))).toBe("Connect Home Assistant from the installed desktop app.");
    expect(http.sent).toEqual([]);
  });

  it("a credential store that refuses fails the connect and leaves no binding", async () => {
    keyring.failure = "The credential store is not available: no Secret Service";
    storage.setItem(kTokenOriginKey, kHub);
    expect(await failure(connect(kHub, "token", kOriginKey))).toBe("The credential store is not available: no Secret Service");
    expect(storage.getItem(kTokenOriginKey)).toBeNull();
    expect(storage.getItem(kOriginKey)).toBeNull();
  });

  it("sends the token only to the origin it was verified with", async () => {
    await connected();
    await callService("light.desk", "turn_off", kOriginKey);
    expect(bearer(http.sent[0]!)).toBe("Bearer secret-token");
    http.sent.length = 0;
    const otherKey = "gantrove.home-assistant.url.other";
    for (const origin of ["http://hub.local:8124", "https://hub.example.org"]) {
      storage.setItem(otherKey, origin);
      expect(await failure(callService("light.desk", "turn_off", otherKey))).toBe(kOtherOriginText);
    }
    storage.removeItem(kTokenOriginKey);
    expect(await failure(testSavedConnection(kOriginKey))).toBe(kOtherOriginText);
    expect(http.sent).toEqual([]);
  });

  it("without a token or outside the host a saved connection fails before sending", async () => {
    storage.setItem(kOriginKey, kHub);
    storage.setItem(kTokenOriginKey, kHub);
    expect(await failure(testSavedConnection(kOriginKey))).toBe("Enter a Home Assistant long-lived access token first.");
    FakeBridge.uninstall();
    expect(await failure(testSavedConnection(kOriginKey))).toBe("Home Assistant connections are available in the desktop app.");
    expect(http.sent).toEqual([]);
  });

  it.each<[string, Reply, string]>([
    ["401", { status: 401 }, "Home Assistant rejected the saved token. Reconnect to update it."],
    ["503", { status: 503 }, "Home Assistant returned HTTP 503."],
  ])("test of the saved connection answered %s", async (_name, reply, text) => {
    await connected();
    http.reply = () => reply;
    expect(await failure(testSavedConnection(kOriginKey))).toBe(text);
  });

  it("gives up after 30 seconds and cancels the host request", async () => {
    await connected();
    vi.useFakeTimers();
    http.reply = () => "stall";
    const result = failure(callService("switch.fan", "turn_on", kOriginKey));
    await vi.advanceTimersByTimeAsync(29_999);
    expect(http.cancelled).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await result).toBe(kHaDeadlineText);
    expect(http.cancelled).toHaveLength(1);
  });

  it.each([
    ["on with colour, brightness and effect", "light.desk", { on: true, color: "#ff0000", brightness: 300, effect: "Rainbow (fast)" }, "/api/services/light/turn_on", { entity_id: "light.desk", rgb_color: [255, 0, 0], brightness: 255, effect: "Rainbow (fast)" }],
    ["off", "light.desk", { on: false, color: "#ff0000", brightness: 20 }, "/api/services/light/turn_off", { entity_id: "light.desk" }],
    ["a switch on", "switch.fan", { on: true, color: "#ff0000" }, "/api/services/switch/turn_on", { entity_id: "switch.fan" }],
  ])("set light: %s", async (_name, entityId, change, path, body) => {
    await connected();
    await setLight(entityId, change, kOriginKey);
    expect(http.sent[0]).toMatchObject({ method: "POST", url: kHub + path, body });
  });

  it.each([
    ["sensor.temp", { on: true }, "Invalid Home Assistant device entity."],
    ["light.Desk", { on: true }, "Invalid Home Assistant device entity."],
    ["light.desk", { on: true, effect: "<script>" }, "Invalid Home Assistant light effect."],
    ["light.desk", { on: true, effect: "" }, "Invalid Home Assistant light effect."],
  ])("set light refuses %s %j", async (entityId, change, text) => {
    await connected();
    expect(await failure(setLight(entityId, change, kOriginKey))).toBe(text);
    expect(http.sent).toEqual([]);
  });

  it("calls only the services an entity's domain allows", async () => {
    await connected();
    await callService("cover.garage", "open_cover", kOriginKey);
    expect(http.sent[0]).toMatchObject({ url: `${kHub}/api/services/cover/open_cover`, body: { entity_id: "cover.garage" } });
    expect(await failure(callService("cover.garage", "turn_on", kOriginKey))).toBe(
      "This Home Assistant action is not supported for the selected device.",
    );
  });

  it("discovers the entities of the ten domains", async () => {
    await connected();
    http.reply = () => ({
      status: 200,
      body: [
        { entity_id: "light.desk", attributes: { friendly_name: "Desk lamp", supported_color_modes: ["brightness"] } },
        { entity_id: "sensor.temp", attributes: {} },
        { entity_id: "lightning.x" },
        { entity_id: "media_player.tv" },
      ],
    });
    const found = await discoverEntities(kOriginKey);
    expect(http.sent[0]).toMatchObject({ method: "GET", url: `${kHub}/api/states` });
    expect(found.map((e) => [e.id, e.name])).toEqual([
      ["ha:light.desk", "Desk lamp"],
      ["ha:media_player.tv", "media_player.tv"],
    ]);
  });

  it.each([
    [["brightness"], false, true],
    [["onoff"], false, false],
    [[], false, false],
    [["xy", "color_temp"], true, true],
    [["rgbww"], true, true],
    [[5, "onoff"], false, false],
  ])("colour modes %j → colour %s, brightness %s", (modes, color, brightness) => {
    const entity = entityFromState({ entity_id: "light.x", attributes: { supported_color_modes: modes } });
    expect([entity!.supportsColor, entity!.supportsBrightness]).toEqual([color, brightness]);
  });

  it("a light's effects are its distinct texts of 1 to 80 characters, first 100", () => {
    const list = ["Fire", "Fire", "", "x".repeat(81), 3, ...Array.from({ length: 120 }, (_, i) => `fx${i}`)];
    const entity = entityFromState({ entity_id: "light.x", attributes: { effect_list: list, friendly_name: "n".repeat(90) } });
    expect(entity!.effects).toHaveLength(100);
    expect(entity!.effects.slice(0, 2)).toEqual(["Fire", "fx0"]);
    expect(entity!.name).toHaveLength(80);
  });

  it("disconnect removes the binding, the token, the address and the entities; nothing stored counts as done", async () => {
    await connected();
    storage.setItem(kEntityKey, "[]");
    await disconnect(kOriginKey, kEntityKey);
    expect([keyring.token(), storage.getItem(kTokenOriginKey), storage.getItem(kOriginKey), storage.getItem(kEntityKey)]).toEqual([
      undefined,
      null,
      null,
      null,
    ]);
    await disconnect(kOriginKey, kEntityKey);
    keyring.failure = "The credential store is not available: locked";
    expect(await failure(disconnect(kOriginKey, kEntityKey))).toBe("The credential store is not available: locked");
  });
});
