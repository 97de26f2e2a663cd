import { describe, expect, it, vi } from "vitest";
import {
  kLibraryVoicePrefix,
  progressMessage,
  splitIntoChunks,
  SpeechWorkerCore,
  styleRow,
  voiceFetch,
  type GeneratedAudio,
  type GenerateOptions,
  type SpeechModel,
  type SpeechReply,
  type TokenIds,
} from "../worker-core";

const kKnownVoices = ["af_heart", "af_bella", "bm_george"];

// A stand-in for kokoro-js: a chunk of c characters becomes c + 2 token ids; the inner step's
// audio holds [token count, style value, speed], with the style value of a voice 0.5.
class FakeModel implements SpeechModel {
  calls: string[] = [];
  failOn: string | undefined;
  lastAudio: Float32Array | undefined;

  async generate(text: string, options: GenerateOptions): Promise<GeneratedAudio> {
    if (!kKnownVoices.includes(options.voice)) throw new Error(`Voice "${options.voice}" not found.`);
    this.calls.push(`${options.voice}:${text}`);
    if (text === this.failOn) throw new Error(`cannot say ${text}`);
    return this.generate_from_ids({ dims: [1, text.length + 2] }, options);
  }

  async generate_from_ids(ids: TokenIds, { speed }: GenerateOptions): Promise<GeneratedAudio> {
    this.lastAudio = new Float32Array([ids.dims[1]!, 0.5, speed]);
    return { audio: this.lastAudio, sampling_rate: 24_000 };
  }

  async model(inputs: Record<string, unknown>) {
    const ids = inputs.input_ids as TokenIds;
    const style = inputs.style as { data: Float32Array; dims: number[] };
    const speed = inputs.speed as { data: Float32Array };
    expect(style.dims).toEqual([1, 256]);
    return { waveform: { data: new Float32Array([ids.dims[1]!, style.data[0]!, speed.data[0]!]) } };
  }
}

// A persona style file whose row r holds r + 1000 in every place.
function personaFile(rows = 510): ArrayBuffer {
  const data = new Float32Array(rows * 256);
  for (let r = 0; r < rows; r++) data.fill(r + 1000, r * 256, (r + 1) * 256);
  return data.buffer;
}

function setUp(options: { load?: () => Promise<void>; persona?: () => Promise<Response> } = {}) {
  const model = new FakeModel();
  const replies: SpeechReply[] = [];
  const transfers: Transferable[][] = [];
  const loadModel = vi.fn(async (progress: (report: { status: string; progress?: number }) => void) => {
    progress({ status: "initiate" });
    progress({ status: "progress", progress: 41.6 });
    await options.load?.();
    return model;
  });
  const fetch = vi.fn(options.persona ?? (async () => new Response(personaFile())));
  const core = new SpeechWorkerCore({
    library: {
      loadModel,
      floatTensor: (data, dims) => ({ data, dims }),
      rawAudio: (samples, sampleRate) => ({ audio: samples, sampling_rate: sampleRate }),
    },
    fetch,
    post: (reply, transfer) => {
      replies.push(reply);
      transfers.push(transfer ?? []);
    },
    personaUrls: { sunshine_host: "/assets/sunshine_host-x.bin" },
  });
  return { core, model, replies, transfers, loadModel, fetch };
}

const speak = (id: number, text: string, extra: Record<string, unknown> = {}) => ({ type: "speak", id, text, voice: "af_heart", speed: 1, ...extra });

// Replies without the loading progress, chunks as [id, values].
function summary(replies: SpeechReply[]): unknown[] {
  return replies
    .filter((r) => r.type !== "progress")
    .map((r) => (r.type === "audio-chunk" ? ["chunk", r.id, [...new Float32Array(r.samples)]] : r));
}

describe("splitting a text into chunks", () => {
  it.each([
    ["one two three four five", ["one two three four five"]],
    ["  one two\tthree four five six ", ["one two three four five", "six"]],
    [Array.from({ length: 30 }, (_, i) => `w${i}`).join(" "), [5, 12, 12, 1]],
  ])("%s", (text, expected) => {
    const chunks = splitIntoChunks(text);
    if (typeof expected[0] === "number") expect(chunks.map((c) => c.split(" ").length)).toEqual(expected);
    else expect(chunks).toEqual(expected);
  });

  it.each([[1, 0], [2, 0], [3, 1], [511, 509], [512, 509]])("%i token ids use style row %i", (n, row) => {
    expect(styleRow(n)).toBe(row);
  });
});

describe("the worker", () => {
  it("loads and warms up on the first request, answers in order, and a load during a speak after it", async () => {
    let finishLoad = () => {};
    const { core, model, replies, loadModel } = setUp({ load: () => new Promise((resolve) => (finishLoad = resolve)) });
    const first = core.receive(speak(1, "hello there"));
    void core.receive({ type: "load" });
    void core.receive(speak(2, "bye", { speed: 1.5 }));
    finishLoad();
    await first;
    expect(loadModel).toHaveBeenCalledTimes(1);
    expect(model.calls).toEqual(["af_heart:Hi.", "af_heart:hello there", "af_heart:bye"]);
    expect(replies.filter((r) => r.type === "progress").map((r) => (r as { message: string }).message)).toEqual([
      "Loading Kokoro voice model. The first use downloads it to this PC.",
      "Downloading Kokoro model · 42%",
    ]);
    expect(summary(replies)).toEqual([
      ["chunk", 1, [13, 0.5, 1]],
      { type: "audio-end", id: 1 },
      { type: "ready" },
      ["chunk", 2, [5, 0.5, 1.5]],
      { type: "audio-end", id: 2 },
    ]);
  });

  it("hands each chunk's buffer over as a copy of the library's audio", async () => {
    const { core, model, replies, transfers } = setUp();
    await core.receive(speak(7, "a b c d e f g"));
    const chunks = replies.filter((r) => r.type === "audio-chunk");
    expect(chunks.map((chunk) => new Float32Array(chunk.samples)[0])).toEqual([11, 5]);
    for (const chunk of chunks) {
      expect(transfers[replies.indexOf(chunk)]).toEqual([chunk.samples]);
      expect(chunk.sampleRate).toBe(24_000);
    }
    expect(chunks.at(-1)!.samples).not.toBe(model.lastAudio?.buffer);
  });

  it("speaks a persona with its own style rows through the base voice, then restores the inner step", async () => {
    const { core, model, replies, fetch } = setUp();
    const own = model.generate_from_ids;
    const word = "x".repeat(200);
    await core.receive(speak(3, `hi ${Array(6).fill(word).join(" ")}`, { voice: "sunshine_host", baseVoice: "af_bella", speed: 1.2 }));
    await core.receive(speak(4, "again", { voice: "sunshine_host", baseVoice: "af_bella" }));
    expect(model.calls.slice(1, 3)).toEqual([`af_bella:hi ${Array(4).fill(word).join(" ")}`, `af_bella:${word} ${word}`]);
    // 806 characters + 2 markers: the last row; 401 + 2: row 401; "again": row 5.
    expect(summary(replies)).toEqual([
      ["chunk", 3, [808, 1509, Math.fround(1.2)]],
      ["chunk", 3, [403, 1401, Math.fround(1.2)]],
      { type: "audio-end", id: 3 },
      ["chunk", 4, [7, 1005, 1]],
      { type: "audio-end", id: 4 },
    ]);
    expect(fetch).toHaveBeenCalledTimes(1);
    expect(model.generate_from_ids).toBe(own);
  });

  it("restores the inner step when a persona chunk fails and goes on with the next request", async () => {
    const { core, model, replies } = setUp();
    const own = model.generate_from_ids;
    model.failOn = "six";
    await core.receive(speak(5, "one two three four five six", { voice: "sunshine_host", baseVoice: "af_bella" }));
    expect(model.generate_from_ids).toBe(own);
    await core.receive(speak(6, "plain"));
    expect(summary(replies)).toEqual([
      ["chunk", 5, [25, 1023, 1]],
      { type: "error", id: 5, message: "cannot say six" },
      ["chunk", 6, [7, 0.5, 1]],
      { type: "audio-end", id: 6 },
    ]);
  });

  it.each([
    ["an unknown persona", undefined, { voice: "moon_voice" }, "That custom Kokoro voice is unavailable."],
    ["a style file that is not there", async () => new Response("", { status: 404 }), {}, "Could not load sunshine_host voice data."],
    ["an unreachable style file", async () => Promise.reject(new TypeError("offline")), {}, "Could not load sunshine_host voice data."],
    ["a style file of odd length", async () => new Response(new Uint8Array(10)), {}, "The sunshine_host voice data is invalid."],
  ])("fails on %s and tries the file again next time", async (_, persona, extra, message) => {
    const { core, replies, fetch } = setUp(persona ? { persona } : {});
    const request = speak(1, "hi", { voice: "sunshine_host", baseVoice: "af_bella", ...extra });
    await core.receive(request);
    await core.receive({ ...request, id: 2 });
    expect(summary(replies)).toEqual([
      { type: "error", id: 1, message },
      { type: "error", id: 2, message },
    ]);
    expect(fetch).toHaveBeenCalledTimes(persona ? 2 : 0);
  });

  it("a voice the library does not know fails with the library's message", async () => {
    const { core, replies } = setUp();
    await core.receive(speak(1, "hi", { voice: "zz_nobody" }));
    expect(summary(replies)).toEqual([{ type: "error", id: 1, message: 'Voice "zz_nobody" not found.' }]);
  });

  it("answers a failed load to the request that caused it and loads again on the next one", async () => {
    let failures = 2;
    const { core, replies, loadModel } = setUp({
      load: async () => {
        if (failures-- > 0) throw failures === 1 ? new Error("HTTP 503") : "offline";
      },
    });
    await core.receive({ type: "load" });
    await core.receive(speak(1, "hi"));
    await core.receive({ type: "load" });
    expect(loadModel).toHaveBeenCalledTimes(3);
    expect(summary(replies)).toEqual([
      { type: "load-error", message: "HTTP 503" },
      { type: "error", id: 1, message: "offline" },
      { type: "ready" },
    ]);
  });

  it("a failed warm-up fails the load", async () => {
    const { core, model, replies, loadModel } = setUp();
    model.failOn = "Hi.";
    await core.receive({ type: "load" });
    model.failOn = undefined;
    await core.receive({ type: "load" });
    expect(loadModel).toHaveBeenCalledTimes(2);
    expect(summary(replies)).toEqual([{ type: "load-error", message: "cannot say Hi." }, { type: "ready" }]);
  });
});

describe("progress texts", () => {
  it.each([
    [{ status: "progress", progress: 99.5 }, "Downloading Kokoro model · 100%"],
    [{ status: "progress" }, "Downloading Kokoro model · 0%"],
    [{ status: "ready" }, "Kokoro is ready. Speech is generated locally on this PC."],
    [{ status: "done" }, "Loading Kokoro voice model. The first use downloads it to this PC."],
  ])("%j", (report, text) => {
    expect(progressMessage(report)).toBe(text);
  });
});

describe("the library's voice downloads", () => {
  it("go to the configured hub, and a reply that is not 2xx fails before the library sees it", async () => {
    const fetch = vi.fn(async (input: RequestInfo | URL) =>
      String(input).includes("bm_lewis") ? new Response("gone", { status: 404 }) : new Response("ok"),
    );
    const wrapped = voiceFetch(fetch, "http://127.0.0.1:9/");
    await wrapped(`${kLibraryVoicePrefix}af_heart.bin`);
    await wrapped("https://huggingface.co/onnx-community/Kokoro-82M-v1.0-ONNX/resolve/main/config.json");
    await expect(wrapped(`${kLibraryVoicePrefix}bm_lewis.bin`)).rejects.toThrow("Could not download the bm_lewis voice (HTTP 404).");
    expect(fetch.mock.calls.map(([url]) => String(url))).toEqual([
      "http://127.0.0.1:9/onnx-community/Kokoro-82M-v1.0-ONNX/resolve/main/voices/af_heart.bin",
      "https://huggingface.co/onnx-community/Kokoro-82M-v1.0-ONNX/resolve/main/config.json",
      "http://127.0.0.1:9/onnx-community/Kokoro-82M-v1.0-ONNX/resolve/main/voices/bm_lewis.bin",
    ]);
  });
});
