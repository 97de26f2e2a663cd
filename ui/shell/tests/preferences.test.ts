// Preferences as read from storage, the theme, and the Settings page's saving rows.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { useStorage } from "../../settings/storage";
import { loadProfileStore } from "../../settings/store";
import { QuotaStorage } from "../../settings/tests/quota-storage";
import { renderView } from "../navigation";
import { applyTheme, loadPreferences, readPreferences } from "../preferences";
import { registerView, usernameSaved } from "../registry";
import { renderSettingsPage } from "../settings-page";
import { freshWindow, text } from "./dom";

const defaults = { text: "#eef1f8", muted: "#8b92a3", surface: "#171b25", border: "#262b37", secondary: "#ff7798" };

describe("reading preferences", () => {
  it.each([
    ["nothing stored", null, { theme: "dark", accent: "#27c9df", interfaceColors: defaults }],
    ["text that is not JSON", "dark", { theme: "dark", accent: "#27c9df", interfaceColors: defaults }],
    ["a list", "[1]", { theme: "dark", accent: "#27c9df", interfaceColors: defaults }],
    ["light and an upper-case accent", '{"theme":"light","accent":"#ABCDEF"}', { theme: "light", accent: "#ABCDEF", interfaceColors: defaults }],
    ["Light with a capital and a named colour", '{"theme":"Light","accent":"red"}', { theme: "dark", accent: "#27c9df", interfaceColors: defaults }],
    ["some good interface colours", '{"interfaceColors":{"text":"#000000","muted":"#12345","border":7}}', { theme: "dark", accent: "#27c9df", interfaceColors: { ...defaults, text: "#000000" } }],
    ["interface colours that are not an object", '{"interfaceColors":"#000000"}', { theme: "dark", accent: "#27c9df", interfaceColors: defaults }],
  ])("%s", (_, stored, expected) => {
    expect(readPreferences(stored)).toEqual(expected);
  });
});

describe("Settings page", () => {
  let storage: QuotaStorage;
  const root = document.documentElement;

  beforeEach(() => {
    storage = new QuotaStorage();
    useStorage(storage);
    loadProfileStore();
    freshWindow();
    registerView("Settings", renderSettingsPage);
  });
  afterEach(() => {
    useStorage(undefined);
    root.removeAttribute("data-theme");
    root.removeAttribute("style");
  });

  function select(value: string) {
    const list = document.querySelector<HTMLSelectElement>("select[aria-label=Appearance]")!;
    list.value = value;
    list.dispatchEvent(new Event("change"));
  }

  it("applies and stores a new theme and colours", () => {
    storage.setItem("gantrove.preferences.default", '{"accent":"#112233","interfaceColors":{"secondary":"#445566"}}');
    loadPreferences();
    applyTheme();
    expect(root.style.getPropertyValue("--cyan")).toBe("#112233");
    expect(root.style.getPropertyValue("--pink")).toBe("#445566");
    expect(root.style.getPropertyValue("--ui-surface")).toBe("#171b25");
    renderView("Settings");
    select("light");
    expect(root.dataset.theme).toBe("light");
    expect(JSON.parse(storage.getItem("gantrove.preferences.default")!).theme).toBe("light");
    expect(text("toast")).toBe("Settings saved on this device.");
    const picker = document.querySelector<HTMLInputElement>('[data-ui-colour="muted"]')!;
    picker.value = "#a0b0c0";
    picker.dispatchEvent(new Event("change"));
    expect(root.style.getPropertyValue("--ui-muted")).toBe("#a0b0c0");
    document.querySelector<HTMLButtonElement>(".colour-grid + button")!.click();
    expect(picker.value).toBe("#8b92a3");
    expect(JSON.parse(storage.getItem("gantrove.preferences.default")!).interfaceColors).toEqual(defaults);
  });

  it("applies nothing when the preferences cannot be stored", () => {
    loadPreferences();
    applyTheme();
    renderView("Settings");
    storage.refuse = true;
    select("light");
    expect(root.dataset.theme).toBe("dark");
    expect(text("toast")).toBe("Settings could not be saved. Check this app’s storage permissions.");
  });

  it.each([
    ["  @streamer.one ", "streamer.one", "Profile saved as @streamer.one."],
    ["@@twice", "@twice", "Profile saved as @@twice."],
    ["   ", "", "TikTok username cleared."],
  ])("saves the user name %j as %j", (typed, stored, message) => {
    const likes = vi.fn();
    usernameSaved.add("likes", likes);
    renderView("Settings");
    const field = document.getElementById("settings-username") as HTMLInputElement;
    field.value = typed;
    field.form!.requestSubmit();
    expect(storage.getItem("gantrove.username.default")).toBe(stored);
    expect(text("toast")).toBe(message);
    expect(likes).toHaveBeenCalledTimes(1);
    usernameSaved.clear();
  });

  it("tells when the user name cannot be saved", () => {
    renderView("Settings");
    storage.refuse = true;
    const field = document.getElementById("settings-username") as HTMLInputElement;
    field.value = "someone";
    field.form!.requestSubmit();
    expect(text("toast")).toBe("TikTok username could not be saved on this device.");
  });

  it("marks community links to open outside and mails the support address", () => {
    renderView("Settings");
    const community = document.querySelector<HTMLAnchorElement>("a[data-open-social]")!;
    expect(community.href).toBe("https://community.gantrove.test/");
    expect(document.querySelector('a[href="mailto:help@gantrove.test"]')).not.toBeNull();
  });
});
