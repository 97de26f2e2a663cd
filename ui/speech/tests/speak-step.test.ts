import { beforeEach, describe, expect, it, vi } from "vitest";
import { useStorage } from "../../settings/storage";
import { QuotaStorage } from "../../settings/tests/quota-storage";
import { loadSpeechSettings } from "../settings";
import { runSpeakStep, speechNameForms } from "../speak-step";
import { pipeline, stopAndClearSpeech } from "../speech";
import { FakeAudio, FakeWorker, settle } from "./fakes";

beforeEach(() => {
  vi.stubGlobal("Worker", FakeWorker);
  vi.stubGlobal("AudioContext", FakeAudio);
  FakeWorker.made = [];
  const storage = new QuotaStorage();
  storage.setItem("gantrove.tts-access.default", JSON.stringify({ version: 2, spam: { queueLength: 1 } }));
  useStorage(storage);
  loadSpeechSettings();
  stopAndClearSpeech();
});

describe("the speak step", () => {
  it("waits for its text; a full queue fails at once; an item cleared from the queue ends its step", async () => {
    const spoken = runSpeakStep("Thanks ann!", "ann");
    const cleared = runSpeakStep("Thanks bob!", "bob");
    await expect(runSpeakStep("Thanks cat!", "cat")).rejects.toThrow("The speech queue is full.");
    await settle();
    const worker = FakeWorker.made[0]!;
    expect(worker.speakRequests()).toMatchObject([{ text: "Thanks ann!", voice: "bm_daniel" }]);
    stopAndClearSpeech();
    await expect(cleared).resolves.toBeUndefined();
    await expect(spoken).resolves.toBeUndefined();
    expect(pipeline.waiting()).toEqual([]);
  });

  it("reads names as a handle and as a plain name", () => {
    expect([speechNameForms.username("@dj_max-1"), speechNameForms.nickname("dj_max-1"), speechNameForms.nickname("")]).toEqual([
      "dj underscore max dash 1",
      "dj max 1",
      "Viewer",
    ]);
  });
});
