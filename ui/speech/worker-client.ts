// The window's side of the speech worker: one worker, made on first need; requests numbered from 1
// for the life of the window (a new worker does not start them again, so a late reply of an old
// request never matches a new one); each request open until its "audio-end" or "error".
import { failureText, type SpeechReply } from "./worker-core";

export interface WorkerLike {
  postMessage(message: unknown): void;
  terminate(): void;
  addEventListener(type: "message", listener: (event: MessageEvent) => void): void;
  addEventListener(type: "messageerror" | "error", listener: (event: Event) => void): void;
}

export interface SpeakOrder {
  text: string;
  voice: string;
  speed: number;
  baseVoice?: string;
}

export type AudioHandler = (samples: Float32Array, sampleRate: number) => void;

interface OpenRequest {
  resolve: () => void;
  reject: (error: Error) => void;
  onAudio: AudioHandler;
}

export const kReadyText = "Kokoro is ready. Live comments are generated locally.";
export const kStoppedText = "Speech was stopped.";

export class SpeechWorkerClient {
  private worker: WorkerLike | undefined;
  private nextId = 1;
  private readonly open = new Map<number, OpenRequest>();

  constructor(
    private readonly createWorker: () => WorkerLike,
    private readonly status: (text: string) => void,
  ) {}

  load(): void {
    try {
      this.ensureWorker().postMessage({ type: "load" });
    } catch (error) {
      this.status(failureText(error));
    }
  }

  speak(order: SpeakOrder, onAudio: AudioHandler): Promise<void> {
    const id = this.nextId++;
    return new Promise<void>((resolve, reject) => {
      try {
        const worker = this.ensureWorker();
        this.open.set(id, { resolve, reject, onAudio });
        worker.postMessage({ type: "speak", id, ...order });
      } catch (error) {
        this.open.delete(id);
        reject(error instanceof Error ? error : new Error(String(error)));
      }
    });
  }

  hasOpenRequests(): boolean {
    return this.open.size > 0;
  }

  // Ends the worker when requests are open (the next request starts a new one, which loads the
  // model again) and fails them.
  stop(): void {
    if (this.open.size === 0) return;
    this.endWorker();
    this.failAll(kStoppedText);
  }

  private ensureWorker(): WorkerLike {
    if (this.worker) return this.worker;
    const worker = this.createWorker();
    worker.addEventListener("message", (event) => {
      if (this.worker === worker) this.handle(event.data);
    });
    worker.addEventListener("messageerror", () => {
      if (this.worker === worker) this.failAll("Kokoro worker returned unreadable audio data.");
    });
    worker.addEventListener("error", (event) => {
      if (this.worker !== worker) return;
      this.endWorker();
      this.failAll((event as ErrorEvent).message || "Kokoro worker failed.");
    });
    this.worker = worker;
    return worker;
  }

  private endWorker(): void {
    const worker = this.worker;
    this.worker = undefined;
    worker?.terminate();
  }

  private failAll(message: string): void {
    const requests = [...this.open.values()];
    this.open.clear();
    for (const request of requests) request.reject(new Error(message));
  }

  private handle(data: unknown): void {
    const reply = data as SpeechReply | null;
    switch (reply?.type) {
      case "progress":
        return this.status(String(reply.message));
      case "ready":
        return this.status(kReadyText);
      case "load-error":
        return this.status(`Kokoro could not preload: ${String(reply.message)}`);
    }
    const id = (reply as { id?: unknown } | null)?.id;
    const request = typeof id === "number" ? this.open.get(id) : undefined;
    if (!request || !reply) return;
    if (reply.type === "audio-chunk") {
      try {
        request.onAudio(new Float32Array(reply.samples), reply.sampleRate);
      } catch (error) {
        this.finish(id as number, error instanceof Error ? error : new Error(String(error)));
      }
    } else if (reply.type === "audio-end") {
      this.finish(id as number);
    } else if (reply.type === "error") {
      this.finish(id as number, new Error(String(reply.message)));
    }
  }

  private finish(id: number, error?: Error): void {
    const request = this.open.get(id);
    if (!request) return;
    this.open.delete(id);
    if (error) request.reject(error);
    else request.resolve();
  }
}
