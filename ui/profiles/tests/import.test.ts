import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { profileStore } from "../../settings/store";
import { useStorage } from "../../settings/storage";
import { QuotaStorage } from "../../settings/tests/quota-storage";
import { provide } from "../../shell/registry";
import { freshWindow, text } from "../../shell/tests/dom";
import { applyImport, initialChoices, previewImport, type ImportChoices } from "../import";
import { parseProfileFile } from "../parse";
import { captureDownloads, entry, fileText, kImageId, profile, seedStore, storeSettings } from "./fixtures";

// Quota-limited storage that can also refuse the writes of chosen keys.
class Storage extends QuotaStorage {
  refuses: (key: string) => boolean = () => false;
  override setItem(key: string, value: string): void {
    if (this.refuses(key)) throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    super.setItem(key, value);
  }
}

let storage: Storage;

beforeEach(() => {
  storage = new Storage();
  useStorage(storage);
  freshWindow();
  provide("sound-library", async () => []);
});
afterEach(() => useStorage(undefined));

const toast = () => text("toast");
const stored = (key: string) => storage.getItem(key);
const json = (key: string) => JSON.parse(storage.getItem(key)!);

// Parses a file of these entries and answers it with the preview's first choices, changed.
function prepared(entries: unknown[], change: Partial<ImportChoices> = {}, extra: Record<string, unknown> = {}) {
  const { file } = parseProfileFile(fileText(entries, extra));
  return { file, choices: { ...initialChoices(file), ...change } };
}

async function run(entries: unknown[], change: Partial<ImportChoices> = {}, extra: Record<string, unknown> = {}) {
  const { file, choices } = prepared(entries, change, extra);
  return applyImport(file, choices);
}

const events = (prefix: string, count: number, from: number) =>
  Array.from({ length: count }, (_, i) => ({ id: `${prefix}${i}`, type: "like", username: "u", timestamp: from + i, test: false }));
const action = (id: string, name = id) => ({ id, name, trigger: "manual", enabled: true, minGiftQuantity: 1, steps: [] });

describe("merging into an existing profile", () => {
  it("joins lists and objects, takes plain values and keeps what the file lacks", async () => {
    seedStore(storage, [profile("p1", "Stage"), profile("p2")], "p2");
    storeSettings(storage, "p1", {
      "gantrove.events": events("old", 120, 0),
      "gantrove.automations": [action("a1", "Old"), action("a2")],
      "gantrove.tts-messages": ["hi", "yo"],
      "gantrove.obs-connection": { host: "a", port: 1 },
      "gantrove.event-filter": "gift",
      "gantrove.username": "before",
    });
    storage.setItem("gantrove.automation-cooldowns.p1", '{"__proto__":{"polluted":1},"a1":5}');
    const file = entry("p1", {
      "gantrove.automation-cooldowns": { a3: 7 },
      "gantrove.events": events("new", 150, 1000),
      "gantrove.automations": [action("a1", "New"), action("a3")],
      "gantrove.tts-messages": ["yo", "new"],
      "gantrove.obs-connection": { host: "b" },
      "gantrove.username": "after",
    });
    expect(await run([{ ...file, name: "Renamed", color: "#000000" }])).toBe(true);

    const history = json("gantrove.events.p1") as { id: string }[];
    expect(history).toHaveLength(200);
    expect(history[0]!.id).toBe("new149");
    expect(history.at(-1)!.id).toBe("old70");
    expect((json("gantrove.automations.p1") as { name: string }[]).map((a) => a.name)).toEqual(["New", "a2", "a3"]);
    expect(json("gantrove.tts-messages.p1")).toEqual(["hi", "yo", "new"]);
    expect(json("gantrove.obs-connection.p1")).toEqual({ host: "b", port: 1 });
    expect(stored("gantrove.automation-cooldowns.p1")).toBe('{"a1":5,"a3":7}'); // "__proto__" left out
    expect(({} as Record<string, unknown>).polluted).toBeUndefined();
    expect(stored("gantrove.username.p1")).toBe("after"); // plain text, no quotation marks
    expect(stored("gantrove.event-filter.p1")).toBe("gift");
    expect(profileStore().profiles[0]).toEqual(profile("p1", "Stage")); // merge keeps the details
    expect(toast()).toBe("1 profile imported.");
  });
});

describe("replacing", () => {
  it("backs up first, replaces the chosen groups and removes what the file lacks", async () => {
    vi.useFakeTimers({ toFake: ["Date"] });
    vi.setSystemTime(new Date("2025-03-04T10:20:30.456Z"));
    const { downloads } = captureDownloads(vi);
    seedStore(storage, [profile("default", "Local"), profile("p2")], "p2");
    storage.setItem("gantrove.event-filter", "like"); // the default profile's bare key
    storeSettings(storage, "default", { "gantrove.username": "kept", "gantrove.tts-messages": ["old"] });
    const fromFile = entry("x1", { "gantrove.tts-messages": ["new"], "gantrove.username": "ignored" }, "Imported");
    const asNew = entry("x2", { "gantrove.tts-messages": ["fresh"] }, "Brand new");
    expect(await run([fromFile, asNew], { mode: "replace", destinations: ["default", ""], groups: ["tts", "events"] })).toBe(true);
    vi.useRealTimers();

    expect(downloads.map((d) => d.name)).toEqual(["Gantrove_backup_2025-03-04T10-20-30-456Z.quibprofile"]);
    expect(parseProfileFile(await downloads[0]!.text()).file.profiles.map((p) => p.id)).toEqual(["default", "p2"]);
    expect(json("gantrove.tts-messages.default")).toEqual(["new"]);
    expect(stored("gantrove.username.default")).toBe("kept"); // its group was not chosen
    expect(stored("gantrove.event-filter")).toBeNull(); // the bare key goes too
    const created = profileStore().profiles[2]!;
    expect(created).toMatchObject({ name: "Brand new", icon: "FI", color: "#abcdef" });
    expect(Object.keys(storage.snapshot()).filter((key) => key.endsWith(created.id))).toEqual([`gantrove.tts-messages.${created.id}`]);
    expect(profileStore().profiles[0]).toEqual({ id: "default", name: "Imported", icon: "FI", color: "#abcdef" });
    expect(toast()).toBe("2 profiles imported.");
  });

  it("changes nothing when the backup fails", async () => {
    const { downloads } = captureDownloads(vi);
    seedStore(storage, [profile("p1"), profile("p2", "Broken")]);
    storeSettings(storage, "p2", { "gantrove.overlays": [{ id: "o" }] });
    const before = storage.snapshot();
    expect(await run([entry("p1", { "gantrove.username": "x" })], { mode: "replace" })).toBe(false);
    expect(toast()).toBe("Broken: setting “gantrove.overlays” has an invalid value.");
    expect(downloads).toEqual([]);
    expect(storage.snapshot()).toEqual(before);
  });
});

describe("refusals change nothing", () => {
  const wled = (n: number) => Array.from({ length: n }, (_, i) => ({
    id: `w${i}`, name: "W", url: "http://10.0.0.9", color: "#000000", brightness: 9, on: true, presets: [],
  }));
  const ha = (n: number) => Array.from({ length: n }, (_, i) => ({ id: `ha:light.l${i}`, entity_id: `light.l${i}`, name: "L" }));
  const many = (n: number, make: (i: number) => unknown) => Array.from({ length: n }, (_, i) => make(i));

  it.each([
    ["actions", { "gantrove.automations": many(30, (i) => action(`a${i}`)) }, { "gantrove.automations": many(30, (i) => action(`b${i}`)) },
      "“Stage” would hold more than 50 actions; nothing was imported."],
    ["lighting devices", { "gantrove.home-assistant.lights": ha(7) }, { "gantrove.lights": wled(10) },
      "“Stage” would hold more than 16 lighting devices; nothing was imported."],
    ["overlays", { "gantrove.overlays": many(6, (i) => ({ id: `o${i}`, name: "O", message: "", events: [] })) },
      { "gantrove.overlays": many(5, (i) => ({ id: `n${i}`, name: "N", message: "", events: [] })) },
      "“Stage” would hold more than 10 overlays; nothing was imported."],
    ["speech messages", { "gantrove.tts-messages": many(15, (i) => `a${i}`) }, { "gantrove.tts-messages": many(6, (i) => `b${i}`) },
      "“Stage” would hold more than 20 speech messages; nothing was imported."],
  ])("too many %s", async (_, current, incoming, message) => {
    seedStore(storage, [profile("p1", "Stage")]);
    storeSettings(storage, "p1", current);
    const before = storage.snapshot();
    expect(await run([entry("p1", incoming)])).toBe(false);
    expect(toast()).toBe(message);
    expect(storage.snapshot()).toEqual(before);
  });

  it("more than 20 profiles, while one new and one existing fit", async () => {
    const ids = Array.from({ length: 19 }, (_, i) => `p${i}`);
    seedStore(storage, ids.map((id) => profile(id)));
    const before = storage.snapshot();
    expect(await run([entry("x1"), entry("x2")])).toBe(false);
    expect(toast()).toBe("Gantrove keeps at most 20 profiles; nothing was imported.");
    expect(storage.snapshot()).toEqual(before);

    expect(await run([entry("x1"), entry("p3", { "gantrove.username": "joined" })])).toBe(true);
    expect(profileStore().profiles).toHaveLength(20);
    expect(stored("gantrove.username.p3")).toBe("joined");
  });

  it.each([
    ["nothing ticked", { selected: [false, false] }, "Select at least one profile to import."],
    ["one destination twice", { destinations: ["p1", "p1"] }, "Choose a different existing profile for each imported profile."],
    ["a destination deleted meanwhile", { destinations: ["gone", ""] }, "A selected destination profile is no longer available."],
  ])("%s", async (_, change, message) => {
    seedStore(storage, [profile("p1")]);
    const before = storage.snapshot();
    expect(await run([entry("x1"), entry("x2")], change)).toBe(false);
    expect(toast()).toBe(message);
    expect(storage.snapshot()).toEqual(before);
  });
});

describe("a failed write", () => {
  it.each([
    ["the store, written last", (key: string) => key === "gantrove.profile-store", "The profile list could not be saved."],
    ["the new profile's setting", (key: string) => /^gantrove\.events\.[0-9a-f-]{36}$/.test(key), "The quota has been exceeded."],
  ])("of %s restores every key and the store byte for byte", async (_, refuses, message) => {
    seedStore(storage, [profile("default", "Local"), profile("p2")]);
    storage.setItem("gantrove.event-filter", "like");
    storeSettings(storage, "default", { "gantrove.username": "kept", "gantrove.events": events("e", 3, 0) });
    captureDownloads(vi);
    const before = storage.snapshot();
    const memory = JSON.stringify(profileStore());
    storage.refuses = refuses;
    const ok = await run(
      [entry("default", { "gantrove.username": "new", "gantrove.preferences": { theme: "light" } }), entry("x2", { "gantrove.events": [] })],
      { mode: "replace" },
    );
    expect(ok).toBe(false);
    expect(toast()).toBe(message);
    expect(storage.snapshot()).toEqual(before);
    expect(JSON.stringify(profileStore())).toBe(memory);
  });
});

describe("after an import", () => {
  it("reloads the active profile and makes the file's default the store's", async () => {
    seedStore(storage, [profile("p1", "Stage"), profile("p2")], "p1", "p2");
    expect(await run([entry("p1", { "gantrove.username": "live" })], {}, { defaultProfileId: "p1" })).toBe(true);
    expect(toast()).toBe("Switched to Stage.");
    expect(profileStore().defaultId).toBe("p1");
    expect(text("active-profile-name")).toBe("Stage");
  });
});

describe("texts from the file", () => {
  it("are stored well formed: a lone surrogate the file spells as an escape becomes U+FFFD", async () => {
    seedStore(storage, [profile("p1")]);
    // JSON.stringify writes each lone half as an escape such as "\ud800"; the pair stays whole.
    const file = fileText([
      entry("f1", {
        "gantrove.username": "a\udc00b",
        "gantrove.tts-messages": ["hi \ud800", "😀"],
      }, "Ann\ud800"),
    ]);
    expect(file).toContain("\\ud800");
    const { file: parsed } = parseProfileFile(file);
    expect(await applyImport(parsed, initialChoices(parsed))).toBe(true);

    const added = profileStore().profiles.find((p) => p.id !== "p1")!;
    expect(added.name).toBe("Ann\ufffd");
    expect(stored(`gantrove.username.${added.id}`)).toBe("a\ufffdb");
    expect(json(`gantrove.tts-messages.${added.id}`)).toEqual(["hi \ufffd", "😀"]);
    // Nothing stored holds a lone half, raw (which encodeURIComponent refuses) or escaped.
    for (const [key, value] of storage.items) {
      expect(() => encodeURIComponent(value), key).not.toThrow();
      expect(value, key).not.toMatch(/\\ud[89a-f]/i);
    }
  });
});

describe("the preview's notes", () => {
  const chosen = (entries: unknown[]) => new File([fileText(entries)], "setup.quibprofile", { type: "application/json" });

  it("count what this PC lacks, singular and plural", async () => {
    provide("sound-library", async () => [{ id: "s1", name: "One", event: "" }]);
    provide("action-image", async (id) => (id === kImageId ? { id } : undefined));
    const steps = [
      { id: "1", type: "sound", value: "s4" },
      { id: "2", type: "image", value: kImageId, deviceId: "a.png" },
      { id: "3", type: "image", value: "missing-image", deviceId: "b.png" },
    ];
    const main = {
      ...entry("p1", {
        "gantrove.sound-assignments": { s2: "follow" },
        "gantrove.sound-alerts": [{ id: "x", soundId: "s3", trigger: "follow", enabled: true }],
        "gantrove.automations": [{ ...action("a"), steps }],
      }, "Main"),
      references: { sounds: [{ id: "s1", name: "One" }, { id: "s2", name: "Two" }], voice: { uri: "robot", name: "Robot", lang: "en" } },
    };
    const other = entry("p2", { "gantrove.sound-alerts": [{ id: "x", soundId: "s9", trigger: "share", enabled: true }] }, "Other");
    const preview = await previewImport(chosen([main, other]));
    expect(preview.warnings).toEqual([
      "Main: 3 referenced sounds are not stored on this device; the sound files are not included.",
      "Main: 1 action image is not stored on this device; images stay local and are not included in profile files.",
      "Main: voice “Robot” is not a Kokoro voice; Gantrove will use the default Kokoro voice.",
      "Other: 1 referenced sound is not stored on this device; the sound files are not included.",
    ]);
  });

  it("end the preview when the images cannot be read", async () => {
    provide("action-image", async () => {
      throw new Error("Could not read the saved image.");
    });
    const main = entry("p1", { "gantrove.automations": [{ ...action("a"), steps: [{ id: "2", type: "image", value: kImageId, deviceId: "a.png" }] }] });
    await expect(previewImport(chosen([main]))).rejects.toThrow("Could not read the saved image.");
  });

  it("refuse a file above 2,000,000 bytes before reading it", async () => {
    const read = vi.spyOn(File.prototype, "text");
    await expect(previewImport(new File(["x".repeat(2_000_001)], "big.quibprofile"))).rejects.toThrow(
      "This profile file is too large (maximum 2 MB).",
    );
    expect(read).not.toHaveBeenCalled();
  });
});
