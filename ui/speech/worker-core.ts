// The speech worker's logic: one request at a time, in arrival order; the model loaded once and
// warmed up; texts split so the first audio comes early; personas spoken through a base voice with
// their own style data. The library, fetch and the reply port are handed in, so tests run it with
// a stand-in library.

// ---- Messages ---------------------------------------------------------------------------------

export interface LoadRequest {
  type: "load";
}
export interface SpeakRequest {
  type: "speak";
  id: number;
  text: string;
  voice: string;
  speed: number;
  baseVoice?: string;
}
export type SpeechRequest = LoadRequest | SpeakRequest;

export type SpeechReply =
  | { type: "progress"; message: string }
  | { type: "ready" }
  | { type: "load-error"; message: string }
  | { type: "audio-chunk"; id: number; samples: ArrayBuffer; sampleRate: number }
  | { type: "audio-end"; id: number }
  | { type: "error"; id: number; message: string };

// ---- What the worker needs of the speech library ------------------------------------------------

export interface GeneratedAudio {
  audio: Float32Array;
  sampling_rate: number;
}
export interface TokenIds {
  dims: number[];
}
export interface GenerateOptions {
  voice: string;
  speed: number;
}

// The loaded model (kokoro-js's KokoroTTS). `generate` phonemises in the voice's language,
// tokenises and calls `generate_from_ids`, the inner step that picks the style row and runs
// `model`.
export interface SpeechModel {
  generate(text: string, options: GenerateOptions): Promise<GeneratedAudio>;
  generate_from_ids(ids: TokenIds, options: GenerateOptions): Promise<GeneratedAudio>;
  model(inputs: Record<string, unknown>): Promise<{ waveform: { data: Float32Array } }>;
}

export interface ProgressReport {
  status: string;
  progress?: number;
}

export interface SpeechLibrary {
  loadModel(onProgress: (report: ProgressReport) => void): Promise<SpeechModel>;
  floatTensor(data: Float32Array, dims: number[]): unknown;
  rawAudio(samples: Float32Array, sampleRate: number): GeneratedAudio;
}

export interface WorkerPorts {
  library: SpeechLibrary;
  fetch: (url: string) => Promise<Response>;
  post: (reply: SpeechReply, transfer?: Transferable[]) => void;
  // Persona id → address of its style file.
  personaUrls: Readonly<Record<string, string>>;
}

// ---- Constants --------------------------------------------------------------------------------

export const kModelRepository = "onnx-community/Kokoro-82M-v1.0-ONNX";
export const kSampleRate = 24_000;
const kStyleWidth = 256;
const kLastStyleRow = 509;
const kFirstChunkWords = 5;
const kChunkWords = 12;
const kWarmUpText = "Hi.";
const kWarmUpVoice = "af_heart";

// ---- Pure parts -------------------------------------------------------------------------------

// The first chunk holds at most five words, so a long sentence starts playing early; the rest go
// in twelves, synthesised while the earlier ones play.
export function splitIntoChunks(text: string): string[] {
  const trimmed = text.trim();
  const words = trimmed.split(/\s+/).filter((word) => word !== "");
  if (words.length <= kFirstChunkWords) return [trimmed];
  const chunks = [words.slice(0, kFirstChunkWords).join(" ")];
  for (let i = kFirstChunkWords; i < words.length; i += kChunkWords) chunks.push(words.slice(i, i + kChunkWords).join(" "));
  return chunks;
}

// The style row for a chunk of `tokenCount` ids, start and end markers included.
export function styleRow(tokenCount: number): number {
  return Math.min(Math.max(tokenCount - 2, 0), kLastStyleRow);
}

export function progressMessage(report: ProgressReport): string {
  if (report.status === "progress") return `Downloading Kokoro model · ${Math.round(report.progress ?? 0)}%`;
  if (report.status === "ready") return "Kokoro is ready. Speech is generated locally on this PC.";
  return "Loading Kokoro voice model. The first use downloads it to this PC.";
}

export function failureText(error: unknown): string {
  const message = (error as { message?: unknown } | null)?.message;
  return typeof message === "string" && message !== "" ? message : String(error);
}

// The library fetches the standard voices' style data from the public hub's address, written into
// it. Only that prefix is sent to the configured hub instead, and a reply that is not 2xx fails
// there: the library would keep any reply, in Cache Storage and in memory, for good.
export const kLibraryVoicePrefix = `https://huggingface.co/${kModelRepository}/resolve/main/voices/`;

export function voiceFetch(
  fetch: (input: RequestInfo | URL, init?: RequestInit) => Promise<Response>,
  hub: string,
): (input: RequestInfo | URL, init?: RequestInit) => Promise<Response> {
  const target = `${hub}${kModelRepository}/resolve/main/voices/`;
  return async (input, init) => {
    const url = typeof input === "string" ? input : input instanceof URL ? input.href : input.url;
    if (!url.startsWith(kLibraryVoicePrefix)) return fetch(input, init);
    const file = url.slice(kLibraryVoicePrefix.length);
    const reply = await fetch(target + file, init);
    if (!reply.ok) throw new Error(`Could not download the ${file.replace(/\.bin$/, "")} voice (HTTP ${reply.status}).`);
    return reply;
  };
}

// ---- The worker -------------------------------------------------------------------------------

export class SpeechWorkerCore {
  private readonly waiting: unknown[] = [];
  private busy = false;
  private model: Promise<SpeechModel> | undefined;
  private readonly personas = new Map<string, Promise<Float32Array>>();

  constructor(private readonly ports: WorkerPorts) {}

  // Every message waits its turn; one request never overlaps another.
  receive(message: unknown): Promise<void> {
    this.waiting.push(message);
    return this.busy ? Promise.resolve() : this.drain();
  }

  private async drain(): Promise<void> {
    this.busy = true;
    try {
      for (let next = this.waiting.shift(); next !== undefined; next = this.waiting.shift()) await this.handle(next);
    } finally {
      this.busy = false;
    }
  }

  private async handle(message: unknown): Promise<void> {
    const request = message as { type?: unknown } | null;
    const isLoad = request?.type === "load";
    try {
      const model = await this.loadedModel();
      if (isLoad) return this.ports.post({ type: "ready" });
      await this.speak(model, request as SpeakRequest);
      this.ports.post({ type: "audio-end", id: (request as SpeakRequest).id });
    } catch (error) {
      const text = failureText(error);
      if (isLoad) this.ports.post({ type: "load-error", message: text });
      else this.ports.post({ type: "error", id: (request as SpeakRequest).id, message: text });
    }
  }

  // The model is kept once loaded and warmed up; a failed load is forgotten, so the next request
  // starts it again.
  private loadedModel(): Promise<SpeechModel> {
    this.model ??= this.loadAndWarmUp().catch((error: unknown) => {
      this.model = undefined;
      throw error;
    });
    return this.model;
  }

  private async loadAndWarmUp(): Promise<SpeechModel> {
    const model = await this.ports.library.loadModel((report) =>
      this.ports.post({ type: "progress", message: progressMessage(report) }),
    );
    await model.generate(kWarmUpText, { voice: kWarmUpVoice, speed: 1 });
    return model;
  }

  private async speak(model: SpeechModel, request: SpeakRequest): Promise<void> {
    const chunks = splitIntoChunks(String(request.text ?? ""));
    if (request.baseVoice === undefined) {
      for (const chunk of chunks) this.send(request.id, await model.generate(chunk, { voice: request.voice, speed: request.speed }));
      return;
    }
    const style = await this.personaStyle(request.voice);
    const own = model.generate_from_ids;
    // For this request only: the persona's style row in place of the base voice's. The base voice
    // still chooses the phonemiser's language and passes the library's voice check.
    model.generate_from_ids = async (ids, { speed }) => {
      const row = styleRow(ids.dims.at(-1) ?? 0) * kStyleWidth;
      const { waveform } = await model.model({
        input_ids: ids,
        style: this.ports.library.floatTensor(style.slice(row, row + kStyleWidth), [1, kStyleWidth]),
        speed: this.ports.library.floatTensor(new Float32Array([speed]), [1]),
      });
      return this.ports.library.rawAudio(waveform.data, kSampleRate);
    };
    try {
      for (const chunk of chunks) this.send(request.id, await model.generate(chunk, { voice: request.baseVoice, speed: request.speed }));
    } finally {
      model.generate_from_ids = own;
    }
  }

  // A copy of the waveform whose buffer is handed over to the window, not copied again.
  private send(id: number, audio: GeneratedAudio): void {
    const samples = new Float32Array(audio.audio);
    this.ports.post({ type: "audio-chunk", id, samples: samples.buffer, sampleRate: audio.sampling_rate }, [samples.buffer]);
  }

  private personaStyle(id: string): Promise<Float32Array> {
    let style = this.personas.get(id);
    if (!style) {
      style = this.fetchPersona(id);
      this.personas.set(id, style);
      style.catch(() => this.personas.delete(id));
    }
    return style;
  }

  private async fetchPersona(id: string): Promise<Float32Array> {
    const url = Object.hasOwn(this.ports.personaUrls, id) ? this.ports.personaUrls[id] : undefined;
    if (url === undefined) throw new Error("That custom Kokoro voice is unavailable.");
    let body: ArrayBuffer;
    try {
      const reply = await this.ports.fetch(url);
      if (!reply.ok) throw new Error("not 2xx");
      body = await reply.arrayBuffer();
    } catch {
      throw new Error(`Could not load ${id} voice data.`);
    }
    if (body.byteLength % 4 !== 0) throw new Error(`The ${id} voice data is invalid.`);
    return new Float32Array(body);
  }
}
