// The Text to speech page: settings stored as they change, the queue view, manual speech.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { navigate, renderView } from "../../shell/navigation";
import { freshWindow, text } from "../../shell/tests/dom";
import { useStorage } from "../../settings/storage";
import { QuotaStorage } from "../../settings/tests/quota-storage";
import { loadProfileStore } from "../../settings/store";
import { defaultTtsSettings, loadSpeechSettings, ttsAccess } from "../settings";
import { pipeline, stopAndClearSpeech } from "../speech";
import "../register";
import { FakeAudio, FakeWorker, settle } from "./fakes";

let storage: QuotaStorage;
const stored = () => JSON.parse(storage.getItem("gantrove.tts-access.default") ?? "{}");
const toast = () => text("toast");
const box = (label: string) =>
  [...document.querySelectorAll("label.check-row")].find((l) => l.textContent!.trim().startsWith(label))!.querySelector("input")!;
const button = (label: string) => [...document.querySelectorAll<HTMLButtonElement>("#page button")].find((b) => b.textContent!.trim() === label)!;

function type(element: HTMLInputElement | HTMLTextAreaElement, value: string, event = "input"): void {
  element.value = value;
  element.dispatchEvent(new Event(event, { bubbles: true }));
}

beforeEach(() => {
  vi.stubGlobal("Worker", FakeWorker);
  vi.stubGlobal("AudioContext", FakeAudio);
  FakeWorker.made = [];
  storage = new QuotaStorage();
  useStorage(storage);
  loadProfileStore();
  loadSpeechSettings();
  freshWindow();
  stopAndClearSpeech();
});
afterEach(() => useStorage(undefined));

describe("Text to speech page", () => {
  it("opens with its status, preloads the model and stores permission changes", () => {
    renderView("Text to speech");
    expect(text("tts-voice-status")).toBe(
      "33 Kokoro voices available. Preview clips play immediately; preparing Kokoro for live speech in the background.",
    );
    expect(FakeWorker.made.at(-1)!.posted).toEqual([{ type: "load" }]);
    box("Followers").click();
    box("All users").click();
    expect(stored().permissions).toMatchObject({ followers: false, allUsers: true });
    box("Moderators").click();
    expect(stored().permissions).toMatchObject({ moderators: true, allUsers: false });
    expect(box("All users").checked).toBe(false);
  });

  it("a full storage keeps the old text and says so", () => {
    renderView("Text to speech");
    storage.refuse = true;
    box("Followers").click();
    expect(toast()).toBe("Text-to-speech permissions could not be saved.");
    expect(storage.getItem("gantrove.tts-access.default")).toBeNull();
  });

  it("adds special users by rule", () => {
    renderView("Text to speech");
    const field = document.querySelector<HTMLInputElement>('input[name="username"]')!;
    const add = (name: string) => {
      field.value = name;
      field.form!.requestSubmit();
    };
    add("@x");
    expect(toast()).toBe("Enter a valid TikTok username (2–24 letters, numbers, dots or underscores).");
    add(" @Guest.One ");
    add("guest.one");
    expect(toast()).toBe("@guest.one is already in Special users.");
    expect(ttsAccess().specialUsers).toMatchObject([{ username: "Guest.One", enabled: true, voiceURI: "bm_daniel" }]);
  });

  it("a shorter queue drops the newest waiting items at once and the queue view follows", async () => {
    renderView("Text to speech");
    for (const text of ["one", "two", "three", "four"]) pipeline.enqueue(text, defaultTtsSettings());
    await settle();
    const length = [...document.querySelectorAll<HTMLInputElement>('input[type="number"]')].find((i) => i.closest("label")!.textContent!.includes("Maximum waiting queue length"))!;
    type(length, "2.5", "change");
    expect(stored().spam?.queueLength).toBeUndefined();
    type(length, "2", "change");
    expect(pipeline.waiting().map((item) => item.text)).toEqual(["two", "three"]);
    expect([...document.querySelectorAll(".tts-queue li")].map((li) => li.textContent)).toEqual(["two", "three"]);
    expect(text("tts-queue-count")).toBe("2 / 2");
  });

  it("speaks a message now and says when it has finished; leaving the page stops and empties the queue", async () => {
    await navigate("Text to speech");
    type(document.querySelector<HTMLTextAreaElement>("#tts-message")!, "Hello chat");
    button("▶ Speak now").click();
    expect(text("tts-voice-status")).toBe("Speaking now…");
    await settle();
    const worker = FakeWorker.made.at(-1)!;
    const id = worker.speakRequests()[0]!.id;
    worker.reply({ type: "audio-end", id });
    await settle();
    expect(text("tts-voice-status")).toBe("Speech finished.");

    button("＋ Add to queue").click();
    button("＋ Add to queue").click();
    await settle();
    expect(pipeline.waiting()).toHaveLength(1);
    await navigate("Settings");
    expect(pipeline.waiting()).toHaveLength(0);
    expect(worker.terminated).toBe(true);
  });
});
