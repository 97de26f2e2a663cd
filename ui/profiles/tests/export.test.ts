import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { provide, type LibrarySoundSummary } from "../../shell/registry";
import { useStorage } from "../../settings/storage";
import { QuotaStorage } from "../../settings/tests/quota-storage";
import { freshWindow, settle, text } from "../../shell/tests/dom";
import { buildProfileFile, exportProfiles, profileFileText } from "../export";
import { parseProfileFile } from "../parse";
import { captureDownloads, fileText, fullSettings, profile, seedStore, storeSettings } from "./fixtures";

let storage: QuotaStorage;

beforeEach(() => {
  storage = new QuotaStorage();
  useStorage(storage);
  freshWindow();
  provide("sound-library", async () => []);
});
afterEach(() => {
  useStorage(undefined);
  vi.useRealTimers();
});

const library = (sounds: (LibrarySoundSummary & { name: string })[]) => provide("sound-library", async () => sounds);

describe("a profile using every setting", () => {
  it("exports and parses back equal, with its references", async () => {
    seedStore(storage, [profile("p1", "Show"), profile("p2")], "p1", "p1");
    storeSettings(storage, "p1", fullSettings());
    library([{ id: "sound-a", name: "Airhorn", event: "" }]);

    const file = await buildProfileFile(["p1"]);
    const written = profileFileText(file);
    const again = parseProfileFile(written);

    expect(again.warnings).toEqual([]);
    expect(again.file).toEqual(file);
    expect(file.defaultProfileId).toBe("p1");
    expect(file.profiles[0]!.settings).toEqual(fullSettings());
    expect(file.profiles[0]!.references).toEqual({
      sounds: [
        { id: "sound-a", name: "Airhorn" },
        { id: "sound-b", name: "Missing local sound" },
        { id: "sound-c", name: "Missing local sound" },
        { id: "sound-d", name: "Missing local sound" },
      ],
      voice: { uri: "bf_emma", name: "Emma · British English · female", lang: "en-GB" },
    });
    // Plain-text settings travel as JSON strings of their stored text; the file is indented.
    expect(written).toContain('\n      "settings": {\n        "gantrove.username": "streamer.one",');
    expect(written).toContain('"gantrove.home-assistant.url": "http://homeassistant.local:8123"');
    expect(Object.keys(file)).toEqual(["format", "configVersion", "exportedAt", "defaultProfileId", "profiles"]);
  });

  it("reads the default profile's bare keys and builds its assignments from the library", async () => {
    seedStore(storage, [profile("default"), profile("p2")], "p2", "p2");
    storage.setItem("gantrove.username", "oldname");
    storage.setItem("gantrove.tts-settings.default", JSON.stringify({ voiceURI: "am_santa" }));
    storage.setItem("gantrove.overlays.default", "{not json");
    storage.setItem("gantrove.username.p2", "other"); // another profile: not exported
    library([
      { id: "s1", name: "One", event: "follow" },
      { id: "s2", name: "Two", event: "" },
    ]);
    const file = await buildProfileFile(["default"]);
    expect(file.defaultProfileId).toBeUndefined();
    expect(file.profiles[0]!.settings).toEqual({
      "gantrove.username": "oldname",
      "gantrove.tts-settings": { voiceURI: "am_santa" },
      "gantrove.sound-assignments": { s1: "follow" },
    });
    expect(file.profiles[0]!.references).toEqual({
      sounds: [{ id: "s1", name: "One" }],
      voice: { uri: "am_santa", name: "Santa · American English · male", lang: "en-US" },
    });
  });
});

describe("exporting", () => {
  it("names the file, offers it as JSON and releases its URL after 30 seconds", async () => {
    vi.useFakeTimers({ toFake: ["setTimeout", "Date"] });
    vi.setSystemTime(new Date("2025-03-04T23:59:00Z"));
    const { downloads, revoked } = captureDownloads(vi);
    seedStore(storage, [profile("p1", "My Setup!"), profile("p2", "!!!")]);

    for (const ids of [["p1"], ["p2"], ["p1", "p2"]]) await exportProfiles(ids);
    expect(downloads.map((d) => d.name)).toEqual([
      "Gantrove_my-setup_2025-03-04.quibprofile",
      "Gantrove_profile_2025-03-04.quibprofile",
      "Gantrove_profiles_2025-03-04.quibprofile",
    ]);
    expect(downloads[0]!.type).toBe("application/json");
    expect(text("toast")).toBe("Profiles exported as .quibprofile.");
    expect(parseProfileFile(await downloads[2]!.text()).file.profiles.map((p) => p.id)).toEqual(["p1", "p2"]);

    vi.advanceTimersByTime(29_999);
    expect(revoked).toEqual([]);
    vi.advanceTimersByTime(1);
    expect(revoked).toEqual(downloads.map((d) => d.url));
  });

  it("refuses a profile with 11 overlays, as an import refuses such a file", async () => {
    const { downloads } = captureDownloads(vi);
    const overlays = Array.from({ length: 11 }, (_, i) => ({ id: `o${i}`, name: "O", message: "", events: [] }));
    seedStore(storage, [profile("p1", "Show")]);
    storeSettings(storage, "p1", { "gantrove.overlays": overlays });
    await exportProfiles(["p1"]);
    await settle();
    expect(text("toast")).toBe("Show: setting “gantrove.overlays” has an invalid value.");
    expect(downloads).toEqual([]);
    expect(() => parseProfileFile(fileText([{ id: "p1", name: "Show", icon: "S", color: "#000000", settings: { "gantrove.overlays": overlays } }])))
      .toThrow("Show: setting “gantrove.overlays” has an invalid value.");
  });

  // Gift catalogues of `profiles` profiles whose compact text is about `profiles` × 5,000 ×
  // (35 + name length) bytes and whose indented text adds about 64 bytes per gift.
  function seedCatalogues(profiles: number, nameLength: number): string[] {
    const ids = Array.from({ length: profiles }, (_, i) => `p${i}`);
    seedStore(storage, ids.map((id) => profile(id)));
    const gifts = Array.from({ length: 5000 }, (_, i) => ({ id: String(i + 1), name: "g".repeat(nameLength), lastSeen: 1 }));
    for (const id of ids) storeSettings(storage, id, { "gantrove.gift-catalog": gifts });
    return ids;
  }

  it.each([
    ["compact text over 2 MB", 4, 110, "This profile file is too large (maximum 2 MB)."],
    ["compact text within 2 MB, indented over", 3, 90, "This profile export is larger than the 2 MB limit."],
  ])("fails when the %s", async (_, profiles, nameLength, message) => {
    const { downloads } = captureDownloads(vi);
    await exportProfiles(seedCatalogues(profiles, nameLength));
    expect(text("toast")).toBe(message);
    expect(downloads).toEqual([]);
  });
});
