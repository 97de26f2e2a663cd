// Stand-ins for the speech worker and Web Audio: the worker records what it is sent and replies
// when a test says so; the audio context records when each chunk is scheduled and ends a chunk
// when a test says so.
import type { AudioOut } from "../pipeline";
import type { WorkerLike } from "../worker-client";

export class FakeWorker implements WorkerLike {
  static made: FakeWorker[] = [];
  readonly posted: Record<string, unknown>[] = [];
  terminated = false;
  private readonly listeners = new Map<string, ((event: never) => void)[]>();

  constructor() {
    FakeWorker.made.push(this);
  }

  postMessage(message: unknown): void {
    this.posted.push(message as Record<string, unknown>);
  }

  terminate(): void {
    this.terminated = true;
  }

  addEventListener(type: string, listener: (event: never) => void): void {
    this.listeners.set(type, [...(this.listeners.get(type) ?? []), listener]);
  }

  dispatch(type: string, event: object): void {
    for (const listener of this.listeners.get(type) ?? []) listener(event as never);
  }

  reply(data: object): void {
    this.dispatch("message", { data });
  }

  // One chunk of `seconds` of audio at 24,000 Hz for request `id`.
  chunk(id: number, seconds = 1): void {
    this.reply({ type: "audio-chunk", id, samples: new Float32Array(24_000 * seconds).buffer, sampleRate: 24_000 });
  }

  speakRequests(): { id: number; text: string }[] {
    return this.posted.filter((m) => m.type === "speak") as { id: number; text: string }[];
  }
}

export interface Scheduled {
  start: number;
  duration: number;
  rate: number;
  detune: number;
  gain: number;
  ended: boolean;
}

interface FakeSource {
  buffer: { duration: number } | null;
  playbackRate: { value: number };
  detune: { value: number };
  onended: (() => void) | null;
  connect(node: unknown): void;
  start(when: number): void;
  stop(): void;
}

export class FakeAudio implements AudioOut {
  currentTime = 0;
  readonly destination = {} as AudioNode;
  readonly scheduled: Scheduled[] = [];
  private readonly sources: [FakeSource, Scheduled][] = [];
  private lastGain = 1;

  async resume(): Promise<void> {}

  createBuffer(_channels: number, length: number, sampleRate: number): AudioBuffer {
    const data = new Float32Array(length);
    return { duration: length / sampleRate, getChannelData: () => data } as unknown as AudioBuffer;
  }

  createGain(): GainNode {
    const gain = { value: 1 };
    const node = { gain, connect: () => (this.lastGain = gain.value) };
    return node as unknown as GainNode;
  }

  createBufferSource(): AudioBufferSourceNode {
    const audio = this;
    const source: FakeSource = {
      buffer: null,
      playbackRate: { value: 1 },
      detune: { value: 0 },
      onended: null,
      connect() {},
      start(when: number) {
        const entry = {
          start: when,
          duration: source.buffer!.duration,
          rate: source.playbackRate.value,
          detune: source.detune.value,
          gain: audio.lastGain,
          ended: false,
        };
        audio.scheduled.push(entry);
        audio.sources.push([source, entry]);
      },
      stop() {
        audio.end(source);
      },
    };
    return source as unknown as AudioBufferSourceNode;
  }

  async decodeAudioData(data: ArrayBuffer): Promise<AudioBuffer> {
    return this.createBuffer(1, data.byteLength / 2, 24_000);
  }

  // Ends every chunk scheduled so far.
  endAll(): void {
    for (const [source] of this.sources) this.end(source);
  }

  private end(source: FakeSource): void {
    const found = this.sources.find(([s]) => s === source);
    if (!found || found[1].ended) return;
    found[1].ended = true;
    source.onended?.();
  }
}

export async function settle(): Promise<void> {
  for (let i = 0; i < 5; i++) await new Promise((resolve) => setTimeout(resolve, 0));
}
