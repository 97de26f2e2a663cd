import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { kProfileKeys } from "../keys";
import { useStorage } from "../storage";
import { loadProfileStore, profileStore, readSetting, writeSetting, type ProfileInfo } from "../store";
import { QuotaStorage } from "./quota-storage";

const STORE = "gantrove.profile-store";
const profile = (id: string, extra: Partial<ProfileInfo> = {}): ProfileInfo => ({
  id, name: `Name ${id}`, icon: "AB", color: "#123456", ...extra,
});
const storeText = (value: unknown) => JSON.stringify(value);

let storage: QuotaStorage;
beforeEach(() => {
  storage = new QuotaStorage();
  useStorage(storage);
});
afterEach(() => useStorage(undefined));

describe("loading the profile store", () => {
  const many = Array.from({ length: 25 }, (_, i) => profile(`p${i}`));
  it.each([
    ["keeps a valid store as stored", { version: 1, profiles: [profile("a"), profile("b")], defaultId: "b", activeId: "a" }, ["a", "b"], "b", "a"],
    ["lists the first 20 of 25", { version: 1, profiles: many, defaultId: "p0", activeId: "p3" }, many.slice(0, 20).map((p) => p.id), "p0", "p3"],
    ["activates the default for a missing active id", { version: 1, profiles: [profile("a"), profile("b")], defaultId: "b", activeId: "gone" }, ["a", "b"], "b", "b"],
    ["makes the first the default for a missing default id", { version: 1, profiles: [profile("a"), profile("b")], defaultId: "gone", activeId: "b" }, ["a", "b"], "a", "b"],
    ["drops invalid entries", { version: 1, profiles: [profile("bad id"), profile("c", { color: "red" }), { id: "d", name: 3, icon: "", color: "#000000" }, profile("ok")], defaultId: "ok", activeId: "ok" }, ["ok"], "ok", "ok"],
  ])("%s", (_, stored, ids, defaultId, activeId) => {
    storage.setItem(STORE, storeText(stored));
    storage.writes = [];
    loadProfileStore();
    const loaded = profileStore();
    expect(loaded.profiles.map((p) => p.id)).toEqual(ids);
    expect([loaded.defaultId, loaded.activeId]).toEqual([defaultId, activeId]);
    expect(storage.writes).toEqual([]); // never written back
  });

  it.each([
    ["no store", null],
    ["text that is not JSON", "{"],
    ["another version", storeText({ version: 2, profiles: [profile("a")], defaultId: "a", activeId: "a" })],
    ["no profile list", storeText({ version: 1, defaultId: "a", activeId: "a" })],
    ["only ids longer than 60 characters", storeText({ version: 1, profiles: [profile("x".repeat(61))], defaultId: "a", activeId: "a" })],
  ])("migrates when there is %s", (_, stored) => {
    if (stored !== null) storage.setItem(STORE, stored);
    storage.setItem("gantrove.username", "oldname");
    storage.setItem("gantrove.overlays", "[1]");
    storage.setItem("gantrove.overlays.default", "[2]");
    loadProfileStore();
    expect(profileStore()).toEqual({
      version: 1,
      profiles: [{ id: "default", name: "Local setup", icon: "GV", color: "#16e7f0" }],
      defaultId: "default",
      activeId: "default",
    });
    expect(JSON.parse(storage.getItem(STORE)!)).toEqual(profileStore());
    expect(storage.snapshot()).toEqual({
      [STORE]: storage.getItem(STORE),
      "gantrove.username.default": "oldname",
      "gantrove.overlays.default": "[2]", // an existing suffixed value stays
    });
  });
});

describe("migration against a full storage", () => {
  const seedBareKeys = () => {
    for (const key of kProfileKeys) storage.setItem(key, `value of ${key}`);
  };

  it("keeps every bare key when a copy does not fit, and the default profile still reads them", () => {
    seedBareKeys();
    storage.fillLeaving(100);
    const before = storage.snapshot();
    loadProfileStore();
    expect(profileStore().activeId).toBe("default");
    const after = storage.snapshot();
    for (const key of kProfileKeys) expect(after[key]).toBe(before[key]);
    expect(after[STORE]).toBeUndefined();
    expect(readSetting("gantrove.automations")).toBe("value of gantrove.automations");
  });

  it("removes no bare key when the store itself does not fit after the copies", () => {
    seedBareKeys();
    const copies = kProfileKeys.reduce((sum, key) => sum + `${key}.default`.length + `value of ${key}`.length, 0);
    storage.fillLeaving(copies + 20); // every copy fits, the store does not
    loadProfileStore();
    const after = storage.snapshot();
    for (const key of kProfileKeys) {
      expect(after[key]).toBe(`value of ${key}`);
      expect(after[`${key}.default`]).toBe(`value of ${key}`);
    }
    expect(after[STORE]).toBeUndefined();
  });
});

describe("settings of the active profile", () => {
  const load = (activeId: string, defaultId: string) => {
    storage.setItem(STORE, storeText({ version: 1, profiles: [profile("default"), profile("other")], defaultId, activeId }));
    loadProfileStore();
  };

  it.each([
    ["the profile default, marked default", "default", "default", "bare"],
    ["the profile default while another is the default", "default", "other", "bare"],
    ["another profile, marked default", "other", "other", null],
  ])("%s falls back to the bare key: %s", (_, activeId, defaultId, expected) => {
    storage.setItem("gantrove.username", "bare");
    load(activeId, defaultId);
    expect(readSetting("gantrove.username")).toBe(expected);
  });

  it("prefers the suffixed key and always writes it", () => {
    storage.setItem("gantrove.username", "bare");
    storage.setItem("gantrove.username.default", "own");
    load("default", "default");
    expect(readSetting("gantrove.username")).toBe("own");
    writeSetting("gantrove.username", "new");
    expect(storage.getItem("gantrove.username.default")).toBe("new");
    expect(storage.getItem("gantrove.username")).toBe("bare");
  });

  it("throws a refused write to the caller and keeps the old text", () => {
    load("other", "other");
    writeSetting("gantrove.events", "[]");
    storage.fillLeaving(0);
    expect(() => writeSetting("gantrove.events", "[1,2,3]")).toThrow();
    expect(readSetting("gantrove.events")).toBe("[]");
  });
});
