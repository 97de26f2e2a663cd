import { beforeEach, describe, expect, it, vi } from "vitest";
import { SpeechPipeline } from "../pipeline";
import { defaultTtsAccess, defaultTtsSettings, type TtsAccess, type TtsSettings } from "../settings";
import { SpeechWorkerClient } from "../worker-client";
import type { SpeechEvent } from "../rules";
import { FakeAudio, FakeWorker, settle } from "./fakes";

let access: TtsAccess;
let settings: TtsSettings;
let audio: FakeAudio;
let statuses: string[];
let toasts: string[];
let published: [string, string][];
let now: number;
let client: SpeechWorkerClient;
let pipeline: SpeechPipeline;

function build(): SpeechPipeline {
  client = new SpeechWorkerClient(() => new FakeWorker(), (text) => statuses.push(text));
  return new SpeechPipeline({
    client,
    audio: () => audio,
    settings: () => settings,
    access: () => access,
    savedUsername: () => "streamer",
    publishTts: (username, message) => published.push([username, message]),
    fetchPreview: async (voice) => (voice === "af_sky" ? new ArrayBuffer(48_000) : Promise.reject(new Error("404"))),
    status: (text) => statuses.push(text),
    toast: (text) => toasts.push(text),
    queueChanged: () => {},
    now: () => now,
  });
}

beforeEach(() => {
  FakeWorker.made = [];
  access = defaultTtsAccess();
  access.permissions.allUsers = true;
  access.template = "{content}";
  settings = defaultTtsSettings();
  audio = new FakeAudio();
  statuses = [];
  toasts = [];
  published = [];
  now = 1_000_000;
  pipeline = build();
});

const worker = () => FakeWorker.made.at(-1)!;
const comment = (username: string, message: string, fields: Partial<SpeechEvent> = {}): SpeechEvent => ({
  type: "comment",
  username,
  message,
  ...fields,
});
const waitingTexts = () => pipeline.waiting().map((item) => item.text);
const requested = () => FakeWorker.made.flatMap((w) => w.speakRequests().map((r) => `${r.id}:${r.text}`));

// Plays request `id` as one chunk and ends it.
async function finish(id: number): Promise<void> {
  worker().chunk(id);
  worker().reply({ type: "audio-end", id });
  await settle();
  audio.endAll();
  await settle();
}

describe("the LIVE route", () => {
  it("reads an eligible comment with the profile's settings, or a special user's own", async () => {
    settings = { ...settings, voiceURI: "af_sky", rate: 1.5 };
    access.permissions.allUsers = false;
    access.specialUsers.push({ username: "VIP", enabled: true, voiceURI: "sunshine_host", voiceStyle: "default", rate: 1, pitch: 1, volume: 0.5 });
    pipeline.speakComment(comment("someone", "not read"));
    pipeline.speakComment(comment("@vip", "read"));
    access.permissions.allUsers = true;
    pipeline.speakComment(comment("other", "also read"));
    await settle();
    expect(worker().speakRequests()).toEqual([{ type: "speak", id: 1, text: "read", voice: "sunshine_host", speed: 1.08, baseVoice: "af_bella" }]);
    expect(pipeline.waiting()[0]).toMatchObject({ text: "also read", settings: { voiceURI: "af_sky", rate: 1.5 } });
  });

  it("holds a viewer back for the cooldown; a refused comment starts none; tests are never read", async () => {
    access.spam.cooldownSeconds = 10;
    pipeline.speakComment(comment("ann", "hello @bob"));
    pipeline.speakComment(comment("ann", "first", { test: true }));
    pipeline.speakComment(comment("ann", "second"));
    pipeline.speakComment(comment("ann", "third"));
    now += 10_001;
    pipeline.speakComment(comment("Ann", "fourth"));
    pipeline.speakComment({ type: "like", username: "ann" });
    await settle();
    expect([...requested(), ...waitingTexts()]).toEqual(["1:second", "fourth"]);
  });

  it("a full queue drops the second waiting comment when the first is prepared", async () => {
    access.spam.queueLength = 2;
    for (const name of ["a", "b", "c"]) pipeline.speakComment(comment(name, `from ${name}`));
    await settle();
    worker().chunk(1);
    expect(requested()).toEqual(["1:from a", "2:from b"]);
    pipeline.speakComment(comment("d", "from d"));
    expect(waitingTexts()).toEqual(["from b", "from d"]);
    expect(pipeline.dropped()).toBe(1);
  });

  it("a full queue of one prepared comment drops the new comment; without preparation the oldest goes", async () => {
    access.spam.queueLength = 1;
    pipeline.speakComment(comment("a", "from a"));
    pipeline.speakComment(comment("b", "from b"));
    await settle();
    pipeline.speakComment(comment("c", "from c"));
    expect(waitingTexts()).toEqual(["from c"]);
    worker().chunk(1);
    pipeline.speakComment(comment("d", "from d"));
    expect(waitingTexts()).toEqual(["from c"]);
    expect(pipeline.dropped()).toBe(2);
  });

  it("the connection reset forgets rankings and cooldowns", async () => {
    access.spam.cooldownSeconds = 60;
    pipeline.speakComment(comment("ann", "one"));
    pipeline.resetActivity();
    pipeline.speakComment(comment("ann", "two"));
    await settle();
    expect([...requested(), ...waitingTexts()]).toEqual(["1:one", "two"]);
  });
});

describe("speaking the queue", () => {
  it("prepares the next item while one plays, so turns alternate between prepared and synthesised", async () => {
    for (const text of ["A", "B", "C", "D", "E"]) pipeline.enqueue(text, settings);
    await settle();
    await finish(1);
    await settle();
    expect(requested()).toEqual(["1:A", "2:B"]);
    await finish(2);
    expect(requested()).toEqual(["1:A", "2:B", "3:C"]);
    await finish(3);
    expect(requested()).toEqual(["1:A", "2:B", "3:C", "4:D"]);
    expect(published.map(([, text]) => text)).toEqual(["A", "B", "C"]);
  });

  it("plays chunks back to back, 20 ms ahead at the earliest; pitch 0.5 plays each chunk twice as long", async () => {
    settings = { ...settings, pitch: 0.5, volume: 0.4 };
    pipeline.enqueue("low", settings, undefined, "viewer1");
    await settle();
    audio.currentTime = 3;
    worker().chunk(1, 1);
    worker().chunk(1, 0.5);
    expect(audio.scheduled.map(({ start, duration, detune, gain }) => [start, duration, detune, gain])).toEqual([
      [3.02, 1, -1200, 0.4],
      [5.02, 0.5, -1200, 0.4],
    ]);
    expect(published).toEqual([["viewer1", "low"]]);
  });

  it("a persona's semitones shift the pitch; a preview clip keeps its pitch at the persona's speed", async () => {
    pipeline.enqueue("hi", { ...settings, voiceURI: "sleepy_sidekick", rate: 2 });
    pipeline.enqueue("Hello from Gantrove.", { ...settings, voiceURI: "af_sky", rate: 1.25 }, undefined, undefined, true);
    await settle();
    expect(worker().speakRequests()[0]).toMatchObject({ voice: "sleepy_sidekick", baseVoice: "am_adam", speed: 1.8 });
    await finish(1);
    expect(audio.scheduled.map(({ rate, detune }) => [rate, Math.round(detune)])).toEqual([
      [1, -100],
      [1.25, Math.round(-1200 * Math.log2(1.25))],
    ]);
    expect(requested()).toEqual(["1:hi"]);
  });

  it("a failed item shows the worker's message and the queue goes on; a missing preview is a failure", async () => {
    const done = vi.fn();
    pipeline.enqueue("bad", settings, done);
    pipeline.enqueue("Hello from Gantrove.", { ...settings, voiceURI: "bf_lily" }, done, undefined, true);
    await settle();
    worker().reply({ type: "error", id: 1, message: "model broke" });
    await settle();
    expect(statuses).toEqual(["Kokoro could not speak: model broke", "Kokoro could not speak: Could not load the voice preview."]);
    expect(toasts).toEqual(Array(2).fill("Kokoro speech failed. Check your internet connection and try again."));
    expect(done).toHaveBeenCalledTimes(2);
  });

  it("calls the completion of items removed unspoken; a shorter queue drops its newest items", async () => {
    const done = vi.fn();
    for (const text of ["A", "B", "C", "D"]) pipeline.enqueue(text, settings, () => done(text));
    pipeline.cutQueue(1);
    expect(waitingTexts()).toEqual(["B"]);
    expect(done.mock.calls).toEqual([["C"], ["D"]]);
    pipeline.clearQueue();
    expect(done.mock.calls).toEqual([["C"], ["D"], ["B"]]);
  });

  it("refuses an item when the queue holds its limit", () => {
    access.spam.queueLength = 1;
    expect([pipeline.enqueue("A", settings), pipeline.enqueue("B", settings), pipeline.enqueue("C", settings)]).toEqual([true, true, false]);
  });
});

describe("stopping and the worker", () => {
  it("stopping during synthesis ends the worker quietly; the next item starts a new worker with the next id", async () => {
    const done = vi.fn();
    pipeline.enqueue("first", settings, done);
    await settle();
    const old = worker();
    pipeline.stop();
    await settle();
    expect(old.terminated).toBe(true);
    expect(done).toHaveBeenCalledOnce();
    expect([statuses, toasts]).toEqual([[], []]);
    pipeline.enqueue("second", settings);
    await settle();
    expect(FakeWorker.made).toHaveLength(2);
    expect(worker().speakRequests()).toMatchObject([{ id: 2, text: "second" }]);
  });

  it("stopping silences what plays and late chunks of the stopped item play nothing", async () => {
    pipeline.enqueue("long one", settings);
    await settle();
    worker().chunk(1);
    pipeline.stop();
    worker().chunk(1);
    expect(audio.scheduled.map((s) => s.ended)).toEqual([true]);
  });

  it("an unreadable message fails the open requests and keeps the worker; a crash ends it", async () => {
    pipeline.enqueue("one", settings);
    await settle();
    worker().dispatch("messageerror", {});
    await settle();
    expect(statuses).toEqual(["Kokoro could not speak: Kokoro worker returned unreadable audio data."]);
    pipeline.enqueue("two", settings);
    await settle();
    expect(FakeWorker.made).toHaveLength(1);
    worker().dispatch("error", { message: "" });
    await settle();
    expect(worker().terminated).toBe(true);
    expect(statuses.at(-1)).toBe("Kokoro could not speak: Kokoro worker failed.");
  });

  it("shows the worker's load progress and outcome on the status line; other replies without a request are ignored", () => {
    pipeline.preload();
    worker().reply({ type: "progress", message: "Downloading Kokoro model · 5%" });
    worker().reply({ type: "load-error", message: "HTTP 500" });
    worker().reply({ type: "audio-end", id: 99 });
    worker().reply({ type: "ready" });
    expect(worker().posted).toEqual([{ type: "load" }]);
    expect(statuses).toEqual([
      "Downloading Kokoro model · 5%",
      "Kokoro could not preload: HTTP 500",
      "Kokoro is ready. Live comments are generated locally.",
    ]);
  });
});
