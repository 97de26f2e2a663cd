// Stored lighting devices, entities and OBS settings as they are read back, and the keys they are
// read from.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useStorage } from "../../settings/storage";
import { QuotaStorage } from "../../settings/tests/quota-storage";
import { loadProfileStore } from "../../settings/store";
import { readEntities, readObsConnection, readWledDevices, type WledDevice } from "../model";
import { homeAssistantEntities, loadLighting, loadObsConnection, saveDevices, savedObsConnection, wledDevices } from "../settings";

const device = (change: Record<string, unknown> = {}) => ({
  id: "1-a",
  name: "Desk",
  url: "http://192.168.1.50",
  color: "#16e7f0",
  brightness: 180,
  on: true,
  presets: [],
  ...change,
});
const preset = (change: Record<string, unknown> = {}) => ({ id: "p", name: "Warm", color: "#ffaa00", brightness: 90, on: true, ...change });
const effects = (count: number) => Array.from({ length: count }, (_, id) => ({ id, name: `fx ${id}` }));
const entity = (entityId: string, change: Record<string, unknown> = {}) => ({ id: `ha:${entityId}`, entity_id: entityId, name: entityId, ...change });

describe("WLED device list", () => {
  it.each([
    ["a full valid entry", device({ effects: effects(100), effect: 3, group: "Desk", hardwareName: "WLED-1", presets: [preset()] }), true],
    ["101 effects", device({ effects: effects(101) }), false],
    ["a preset name of 33 characters", device({ presets: [preset({ name: "x".repeat(33) })] }), false],
    ["31 presets", device({ presets: Array.from({ length: 31 }, () => preset()) }), false],
    ["colour #fff", device({ color: "#fff" }), false],
    ["brightness 0", device({ brightness: 0 }), false],
    ["a name of 41 characters", device({ name: "n".repeat(41) }), false],
    ["effect 256", device({ effect: 256 }), false],
    ["an effect id 1.5", device({ effects: [{ id: 1.5, name: "x" }] }), false],
    ["a group of 41 characters", device({ group: "g".repeat(41) }), false],
    ["on as text", device({ on: "true" }), false],
  ])("%s → kept %s", (_name, entry, kept) => {
    expect(readWledDevices(JSON.stringify([entry])).length).toBe(kept ? 1 : 0);
  });

  it("drops a bad entry whole, keeps the first 16 and forgets online", () => {
    const list = [device({ id: "bad", color: "#fff" }), ...Array.from({ length: 17 }, (_, i) => device({ id: `d${i}`, online: true }))];
    const read = readWledDevices(JSON.stringify(list));
    expect(read.map((d) => d.id)).toEqual(Array.from({ length: 16 }, (_, i) => `d${i}`));
    expect(read.every((d) => !("online" in d))).toBe(true);
  });

  it("unreadable text or a non-list yields no devices", () => {
    expect(readWledDevices("{oops")).toEqual([]);
    expect(readWledDevices('{"id":"x"}')).toEqual([]);
    expect(readWledDevices(null)).toEqual([]);
  });
});

describe("Home Assistant entity list", () => {
  it("keeps valid entries with their flags only when stored true, cuts groups and effects", () => {
    const stored = [
      entity("light.desk", { supportsColor: true, supportsBrightness: "yes", group: "g".repeat(50), effects: ["Rainbow", "x".repeat(81), 7, ...Array(120).fill("Fire")] }),
      entity("climate.hall"),
      { id: "ha:light.other", entity_id: "light.desk", name: "Mismatch" },
      entity("light.Bad"),
      entity("switch.fan", { name: 5 }),
      entity("scene.movie"),
    ];
    const read = readEntities(JSON.stringify(stored));
    expect(read.map((e) => e.entity_id)).toEqual(["light.desk", "scene.movie"]);
    expect(read[0]).toMatchObject({ supportsColor: true, supportsBrightness: false, group: "g".repeat(40) });
    expect(read[0]!.effects).toHaveLength(100);
    expect(read[0]!.effects[0]).toBe("Rainbow");
    expect(read[1]).toMatchObject({ group: "", supportsColor: false, effects: [] });
  });

  it("reads at most 500", () => {
    const stored = Array.from({ length: 501 }, (_, i) => entity(`switch.s${i}`));
    expect(readEntities(JSON.stringify(stored))).toHaveLength(500);
  });
});

describe("OBS connection settings", () => {
  it.each([
    [null, { host: "127.0.0.1", port: 4455 }],
    ["{oops", { host: "127.0.0.1", port: 4455 }],
    ['{"host":"obs.local","port":4444}', { host: "obs.local", port: 4444 }],
    // The host is checked at the next connect, not here.
    ['{"host":"8.8.8.8","port":0}', { host: "8.8.8.8", port: 4455 }],
    ['{"host":7,"port":4455.5}', { host: "127.0.0.1", port: 4455 }],
  ])("%s", (text, expected) => {
    expect(readObsConnection(text)).toEqual(expected);
  });
});

describe("profile keys", () => {
  let storage: QuotaStorage;
  beforeEach(() => {
    storage = new QuotaStorage();
    useStorage(storage);
    loadProfileStore();
  });
  afterEach(() => useStorage(undefined));

  it("lighting reads the suffixed keys only; OBS settings fall back for the default profile", () => {
    storage.setItem("gantrove.lights", JSON.stringify([device()]));
    storage.setItem("gantrove.home-assistant.lights", JSON.stringify([entity("light.desk")]));
    storage.setItem("gantrove.obs-connection", '{"host":"obs.local"}');
    loadLighting();
    loadObsConnection();
    expect(wledDevices()).toEqual([]);
    expect(homeAssistantEntities()).toEqual([]);
    expect(savedObsConnection()).toEqual({ host: "obs.local", port: 4455 });
  });

  it("a save stores no check result and keeps the old list when storage refuses", () => {
    const saved = readWledDevices(JSON.stringify([device()]));
    saveDevices([{ ...saved[0]!, online: true } as WledDevice]);
    expect(JSON.parse(storage.getItem("gantrove.lights.default")!)[0]).not.toHaveProperty("online");
    storage.refuse = true;
    expect(() => saveDevices([])).toThrow();
    expect(wledDevices()).toHaveLength(1);
  });
});
