import { render } from "lit-html";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { useStorage } from "../../settings/storage";
import { QuotaStorage } from "../../settings/tests/quota-storage";
import { provide } from "../../shell/registry";
import { freshWindow, settle, text } from "../../shell/tests/dom";
import { initialChoices } from "../import";
import { parseProfileFile } from "../parse";
import { profileFilesRow } from "../view";
import { entry, fileText, profile, seedStore } from "./fixtures";

let storage: QuotaStorage;

beforeEach(() => {
  storage = new QuotaStorage();
  useStorage(storage);
  freshWindow();
  provide("sound-library", async () => []);
  seedStore(storage, [profile("p1", "Stage"), profile("p2", "<b>Late</b>")]);
  render(profileFilesRow(), document.getElementById("page")!);
});
afterEach(() => useStorage(undefined));

const preview = () => document.getElementById("import-preview")!;
const chooser = () => document.getElementById("import-config") as HTMLInputElement;

async function choose(content: string, name = "setup.quibprofile"): Promise<void> {
  Object.defineProperty(chooser(), "files", { value: [new File([content], name)], configurable: true });
  chooser().dispatchEvent(new Event("change"));
  for (let i = 0; i < 10 && !preview().textContent?.trim(); i++) await settle(20);
}

const lines = () => [...preview().querySelectorAll("p, li, legend, label, option, .import-profile > span")].map((e) => e.textContent!.replace(/\s+/g, " ").trim());

describe("the import preview", () => {
  it("lists the file, its notes, profiles, groups and choices as text", async () => {
    expect(chooser().accept).toBe(".quibprofile,application/json");
    expect(preview().hidden).toBe(true);
    const file = fileText(
      [
        { ...entry("p2", { "gantrove.username": "<i>x</i>", "gantrove.overlays": [] }, "<img src=x>"),
          references: { sounds: [{ id: "s", name: "S" }], extra: 1 } },
        entry("new1", {}, "Fresh"),
      ],
      { defaultProfileId: "p2" },
    );
    await choose(file);
    expect(preview().hidden).toBe(false);
    expect(preview().querySelector("img, b, i")).toBeNull();
    expect(lines()).toEqual([
      "Import preview",
      "setup.quibprofile · 2 profiles · configuration v1",
      "Review these notes",
      "<img src=x>: unsupported reference “extra” will be ignored.",
      "<img src=x>: 1 referenced sound is not stored on this device; the sound files are not included.",
      "Profiles to import and destination",
      "<img src=x> · default",
      "App preferences and username · Overlay configurations · 1 sound references",
      "Create as new profile", "Update Stage", "Update <b>Late</b>",
      "Fresh",
      "Profile details only · 0 sound references",
      "Create as new profile", "Update Stage", "Update <b>Late</b>",
      "Settings to import",
      "App preferences and username", "Event history and filters", "Sound assignments and volume",
      "Speech settings, voice and saved messages", "Automation actions, hotkeys, screens and cooldowns",
      "WLED and Home Assistant devices", "OBS connection settings", "Overlay configurations",
      "When a destination profile already exists",
      "Merge settings", "Replace selected settings",
      "A .quibprofile backup downloads before changes.",
      "Apply imported names, icons and colours to existing destinations",
      "Use the file’s default profile if it is selected",
    ]);
    // happy-dom 21 reports the wrong selected option of a select; the real window shows it.
    expect(initialChoices(parseProfileFile(file).file).destinations).toEqual(["p2", ""]);
    expect([...preview().querySelectorAll<HTMLInputElement>("input")].filter((i) => i.checked)).toHaveLength(13);

    preview().querySelector<HTMLButtonElement>("[data-import-close]")!.click();
    expect(preview().hidden).toBe(true);
    expect(chooser().value).toBe("");
  });

  it("shows why a file cannot be imported", async () => {
    await choose("{}", "notes.json");
    expect(lines()).toEqual(["Could not import this file", "This is not a Gantrove .quibprofile file."]);
    await choose(fileText([entry("p1")]));
    expect(lines()[0]).toBe("Import preview");
    expect(text("import-preview")).toContain("File format and settings are supported.");
  });

  it("imports the ticked profiles with the chosen destination and closes", async () => {
    await choose(fileText([entry("p1", { "gantrove.username": "first" }), entry("x2", { "gantrove.username": "second" })]));
    const boxes = preview().querySelectorAll<HTMLInputElement>("[data-import-profile]");
    boxes[0]!.checked = false;
    boxes[0]!.dispatchEvent(new Event("change"));
    const destination = preview().querySelector<HTMLSelectElement>('[data-import-destination="1"]')!;
    destination.value = "p2";
    destination.dispatchEvent(new Event("change"));
    preview().querySelector<HTMLButtonElement>("[data-import-apply]")!.click();
    await settle(20);
    expect(text("toast")).toBe("1 profile imported.");
    expect(storage.getItem("gantrove.username.p2")).toBe("second");
    expect(storage.getItem("gantrove.username.p1")).toBeNull();
    expect(preview().hidden).toBe(true);
  });
});
