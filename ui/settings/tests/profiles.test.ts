import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { answerDialog, freshWindow, settle, text } from "../../shell/tests/dom";
import { profileLoad, profileStop, profileAfter, provide } from "../../shell/registry";
import { kProfileKeys } from "../keys";
import {
  createProfile,
  deleteProfile,
  duplicateProfile,
  editProfile,
  switchProfile,
} from "../profiles";
import { useStorage } from "../storage";
import { loadProfileStore, profileStore, type ProfileInfo } from "../store";
import { QuotaStorage } from "./quota-storage";

const STORE = "gantrove.profile-store";
const profile = (id: string, name = `Name ${id}`): ProfileInfo => ({ id, name, icon: "AB", color: "#123456" });

let storage: QuotaStorage;

function seed(ids: string[], activeId = ids[0]!, defaultId = ids[0]!): void {
  storage.setItem(STORE, JSON.stringify({ version: 1, profiles: ids.map((id) => profile(id)), defaultId, activeId }));
  loadProfileStore();
}

const storedStore = () => JSON.parse(storage.getItem(STORE)!);
const toast = () => text("toast");

beforeEach(() => {
  storage = new QuotaStorage();
  useStorage(storage);
  freshWindow();
});
afterEach(() => useStorage(undefined));

describe("switching profile", () => {
  it("stops, reloads in order and starts again, then shows the new profile", () => {
    const order: string[] = [];
    for (const slots of [profileStop, profileLoad, profileAfter])
      for (const name of slots.order) slots.add(name as never, () => order.push(name));
    seed(["a", "b"]);
    storage.setItem("gantrove.username.b", "bname");
    switchProfile("b");
    expect(order).toEqual([...profileStop.order, ...profileLoad.order, ...profileAfter.order]);
    expect(storedStore().activeId).toBe("b");
    expect(text("active-profile-name")).toBe("Name b");
    expect(toast()).toBe("Switched to Name b.");
    for (const slots of [profileStop, profileLoad, profileAfter]) slots.clear();
  });

  it("does nothing for the active or an unknown profile unless forced", () => {
    seed(["a", "b"]);
    storage.writes = [];
    switchProfile("a");
    switchProfile("zzz");
    expect(storage.writes).toEqual([]);
    switchProfile("a", true);
    expect(toast()).toBe("Switched to Name a.");
  });

  it("keeps the old profile when the store cannot be saved", () => {
    seed(["a", "bb"]); // the active id grows by one character: no room for it
    const stopped = vi.fn();
    profileStop.add("sounds", stopped);
    storage.fillLeaving(0);
    switchProfile("bb");
    expect(profileStore().activeId).toBe("a");
    expect(storedStore().activeId).toBe("a");
    expect(stopped).not.toHaveBeenCalled();
    expect(toast()).toBe("Profiles could not be saved on this device.");
    profileStop.clear();
  });
});

describe("creating and editing", () => {
  it("creates and switches to a new profile, but not past 20", () => {
    seed(["a"]);
    createProfile();
    const created = profileStore().profiles[1]!;
    expect(created).toMatchObject({ name: "New profile", icon: "GV", color: "#16e7f0" });
    expect(created.id).toMatch(/^[0-9a-f-]{36}$/);
    expect(profileStore().activeId).toBe(created.id);
    seed(Array.from({ length: 20 }, (_, i) => `p${i}`));
    createProfile();
    expect(profileStore().profiles).toHaveLength(20);
    expect(storedStore().profiles).toHaveLength(20);
  });

  it("takes a created profile out again when the store cannot be saved", () => {
    seed(["a"]);
    storage.fillLeaving(0);
    createProfile();
    expect(profileStore().profiles.map((p) => p.id)).toEqual(["a"]);
    expect(profileStore().activeId).toBe("a");
  });

  it.each([
    [{ name: "  Evening show  " }, "name", "Evening show"],
    [{ name: "   " }, "name", "Untitled profile"],
    [{ name: "x".repeat(31) + "😀" }, "name", "x".repeat(31)], // a cut never splits the pair
    [{ name: "y".repeat(30) + "😀z" }, "name", "y".repeat(30) + "😀"],
    [{ icon: "" }, "icon", "•"],
    [{ icon: "abc😀" }, "icon", "abc"],
    [{ icon: "a😀bc" }, "icon", "a😀b"],
    [{ color: "#ABCDEF" }, "color", "#ABCDEF"],
    [{ color: "red" }, "color", "#123456"],
  ])("stores %o as %s %j", (edit, field, expected) => {
    seed(["a"]);
    expect(editProfile("a", edit)).toBe(true);
    expect(storedStore().profiles[0][field]).toBe(expected);
  });

  it("keeps an edit that could not be saved in memory", () => {
    seed(["a"]);
    storage.fillLeaving(0);
    expect(editProfile("a", { name: "A longer name" })).toBe(false);
    expect(profileStore().profiles[0]!.name).toBe("A longer name");
    expect(storedStore().profiles[0].name).toBe("Name a");
  });
});

describe("duplicating", () => {
  it("copies only the suffixed keys and builds the library's assignments for the profile default", async () => {
    provide("sound-library", async () => [
      { id: "s1", name: "One", event: "follow" },
      { id: "s2", name: "Two", event: "" },
    ]);
    seed(["default"]);
    storage.setItem("gantrove.overlays.default", "[1]");
    storage.setItem("gantrove.automations", "bare actions");
    await duplicateProfile("default");
    const copy = profileStore().profiles[1]!;
    expect(copy).toMatchObject({ name: "Name default copy", icon: "AB", color: "#123456" });
    expect(profileStore().activeId).toBe("default");
    const copied = Object.entries(storage.snapshot()).filter(([key]) => key.endsWith(copy.id));
    expect(Object.fromEntries(copied)).toEqual({
      [`gantrove.overlays.${copy.id}`]: "[1]",
      [`gantrove.sound-assignments.${copy.id}`]: JSON.stringify({ s1: "follow" }),
    });
  });

  it("cuts the copy's name to 32 characters without splitting a pair", async () => {
    storage.setItem(STORE, JSON.stringify({ version: 1, profiles: [profile("a", "n".repeat(27) + "😀")], defaultId: "a", activeId: "a" }));
    loadProfileStore();
    await duplicateProfile("a");
    expect(profileStore().profiles[1]!.name).toBe("n".repeat(27) + "😀 co");
  });

  it("removes a partial copy when storage is full", async () => {
    seed(["a"]);
    for (const key of kProfileKeys) storage.setItem(`${key}.a`, "v".repeat(200));
    const before = storage.snapshot();
    storage.fillLeaving(1500); // a few keys fit, not all 22
    await duplicateProfile("a");
    expect(storage.snapshot()).toEqual(before);
    expect(profileStore().profiles).toHaveLength(1);
    expect(toast()).toBe("This profile could not be duplicated because local storage is full.");
  });

  it("removes the copy's keys when the store cannot take it", async () => {
    seed(["a"]);
    storage.setItem("gantrove.events.a", "[]");
    const before = storage.snapshot();
    // Room for the copy's one key and 50 bytes more: the store grows by more than that.
    storage.fillLeaving(`gantrove.events.${crypto.randomUUID()}`.length + 2 + 50);
    await duplicateProfile("a");
    expect(storage.snapshot()).toEqual(before);
    expect(profileStore().profiles).toHaveLength(1);
    expect(toast()).toBe("Profiles could not be saved on this device.");
  });
});

describe("deleting", () => {
  async function deleteAnswering(id: string, answer: "confirm" | "cancel") {
    const done = deleteProfile(id);
    await settle();
    answerDialog(answer);
    await done;
  }

  it("asks first and does nothing when cancelled", async () => {
    seed(["a", "b"]);
    const done = deleteProfile("b");
    await settle();
    expect(document.querySelector("dialog h2")?.textContent).toBe("Delete profile?");
    expect(document.querySelector(".app-dialog__message")?.textContent).toBe("Delete “Name b” and its saved settings from this device?");
    answerDialog("cancel");
    await done;
    expect(profileStore().profiles).toHaveLength(2);
  });

  it("deleting the active default makes the first remaining profile active and default", async () => {
    seed(["a", "b", "c"], "a", "a");
    storage.setItem("gantrove.events.a", "[]");
    await deleteAnswering("a", "confirm");
    expect(storedStore()).toMatchObject({ defaultId: "b", activeId: "b" });
    expect(storedStore().profiles.map((p: ProfileInfo) => p.id)).toEqual(["b", "c"]);
    expect(storage.getItem("gantrove.events.a")).toBeNull();
    expect(toast()).toBe("Switched to Name b.");
  });

  it("puts the store back and keeps the keys when the store cannot be saved", async () => {
    seed(["a", "b"], "b", "b");
    storage.setItem("gantrove.events.b", "[]");
    storage.refuse = true; // a smaller store always fits the quota: only a refusing storage fails it
    await deleteAnswering("b", "confirm");
    expect(profileStore()).toMatchObject({ activeId: "b", defaultId: "b" });
    expect(profileStore().profiles.map((p) => p.id)).toEqual(["a", "b"]);
    expect(storage.getItem("gantrove.events.b")).toBe("[]");
  });

  it("never deletes the last profile", async () => {
    seed(["a"]);
    await deleteAnswering("a", "confirm");
    expect(profileStore().profiles).toHaveLength(1);
  });
});
