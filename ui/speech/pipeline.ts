// The speech queue: LIVE comments through the access rules into the queue, one item spoken at a
// time, the next one synthesised while the current one plays, audio chunks scheduled back to back
// on one audio context with the item's speed, pitch and volume.
import { failureText } from "./worker-core";
import { spokenText } from "./spoken";
import { findPersona, isVoiceId, kDefaultVoice, type Persona } from "./voices";
import type { SpeakOrder, SpeechWorkerClient } from "./worker-client";
import type { TtsAccess, TtsSettings } from "./settings";
import {
  fillSpeechTemplate,
  filterComment,
  handleOf,
  mayUseSpeech,
  recordViewerActivity,
  viewerRank,
  type ActivityMap,
  type SpeechEvent,
} from "./rules";

export const kPreviewText = "Hello from Gantrove.";
const kLeadSeconds = 0.02;

export interface QueueItem {
  text: string;
  settings: TtsSettings;
  completed?: () => void;
  username?: string;
  preview: boolean;
}

// The parts of Web Audio the queue uses.
export interface AudioOut {
  readonly currentTime: number;
  readonly destination: AudioNode;
  resume(): Promise<void>;
  createBuffer(channels: number, length: number, sampleRate: number): AudioBuffer;
  createBufferSource(): AudioBufferSourceNode;
  createGain(): GainNode;
  decodeAudioData(data: ArrayBuffer): Promise<AudioBuffer>;
}

export interface PipelinePorts {
  client: Pick<SpeechWorkerClient, "speak" | "load" | "stop">;
  audio: () => AudioOut;
  settings: () => TtsSettings;
  access: () => TtsAccess;
  savedUsername: () => string;
  publishTts: (username: string, message: string) => void;
  fetchPreview: (voice: string) => Promise<ArrayBuffer>;
  status: (text: string) => void;
  toast: (text: string) => void;
  queueChanged: () => void;
  now: () => number;
}

interface Chunk {
  samples: Float32Array;
  sampleRate: number;
}

// The item whose audio is prepared while the one before it plays.
interface PreparedSlot {
  item: QueueItem;
  chunks: Chunk[];
  done: Promise<void>;
  play?: (chunk: Chunk) => void;
}

interface Voice {
  voice: string;
  persona: Persona | undefined;
  speed: number;
}

function clamp(value: number, min: number, max: number): number {
  return Math.min(max, Math.max(min, value));
}

function voiceOf(settings: TtsSettings): Voice {
  const voice = isVoiceId(settings.voiceURI) ? settings.voiceURI : kDefaultVoice;
  const persona = findPersona(voice);
  return { voice, persona, speed: clamp(settings.rate * (persona?.speedFactor ?? 1), 0.5, 2) };
}

function orderFor(item: QueueItem): SpeakOrder {
  const { voice, persona, speed } = voiceOf(item.settings);
  const order: SpeakOrder = { text: spokenText(item.text), voice, speed };
  if (persona) order.baseVoice = persona.baseVoice;
  return order;
}

function complete(item: QueueItem): void {
  try {
    item.completed?.();
  } catch {
    // A caller's completion never stops the queue.
  }
}

export class SpeechPipeline {
  private queue: QueueItem[] = [];
  private busy = false;
  private droppedCount = 0;
  private stopGeneration = 0;
  private slot: PreparedSlot | undefined;
  private readonly activity: ActivityMap = new Map();
  private readonly cooldowns = new Map<string, number>();
  private context: AudioOut | undefined;
  // Every scheduled source with the function that counts it as ended.
  private readonly playing = new Map<AudioBufferSourceNode, () => void>();

  constructor(private readonly ports: PipelinePorts) {}

  waiting(): readonly QueueItem[] {
    return this.queue;
  }

  dropped(): number {
    return this.droppedCount;
  }

  // Nothing is being spoken and nothing waits.
  idle(): boolean {
    return !this.busy && this.queue.length === 0;
  }

  // How often speech was stopped; a change means a stop happened in between.
  stops(): number {
    return this.stopGeneration;
  }

  // ---- The LIVE route ---------------------------------------------------------------------------

  speakComment(event: SpeechEvent): void {
    recordViewerActivity(this.activity, event);
    if (event.type !== "comment" || event.test === true || !event.message) return;
    const access = this.ports.access();
    const handle = handleOf(event.username);
    const ranks = { activity: viewerRank(this.activity, handle, "activity"), likes: viewerRank(this.activity, handle, "likes") };
    if (!mayUseSpeech(event, access, ranks)) return;
    const filtered = filterComment(event.message, access.commentTypes, access.spam);
    if (filtered === undefined) return;
    if ((this.cooldowns.get(handle) ?? 0) > this.ports.now()) return;
    const sentence = fillSpeechTemplate(access.template, event, filtered);
    if (sentence === "") return;
    if (this.queue.length >= access.spam.queueLength && !this.dropForComment()) return;
    this.cooldowns.set(handle, this.ports.now() + access.spam.cooldownSeconds * 1000);
    const special = access.specialUsers.find((user) => user.enabled && handleOf(user.username) === handle);
    const base = this.ports.settings();
    const settings = special
      ? { ...base, voiceURI: special.voiceURI, voiceStyle: special.voiceStyle, rate: special.rate, pitch: special.pitch, volume: special.volume }
      : base;
    this.enqueue(sentence, settings);
  }

  // A full queue drops its oldest waiting comment, but not one whose audio is being prepared;
  // when that leaves nothing, the new comment is dropped. Answers whether there is room now.
  private dropForComment(): boolean {
    this.droppedCount += 1;
    const index = this.slot && this.slot.item === this.queue[0] ? 1 : 0;
    const [removed] = index < this.queue.length ? this.queue.splice(index, 1) : [];
    this.ports.queueChanged();
    if (!removed) return false;
    complete(removed);
    return true;
  }

  // Viewer ranking and cooldowns last one LIVE connection.
  resetActivity(): void {
    this.activity.clear();
    this.cooldowns.clear();
  }

  // ---- The queue --------------------------------------------------------------------------------

  enqueue(text: string, settings: TtsSettings, completed?: () => void, username?: string, preview = false): boolean {
    if (this.queue.length >= this.ports.access().spam.queueLength) return false;
    this.queue.push({ text, settings: { ...settings }, completed, username, preview });
    this.ports.queueChanged();
    void this.speakNext();
    return true;
  }

  // Items removed unspoken are completed, so whoever waits for them goes on.
  clearQueue(): void {
    this.cutQueue(0);
  }

  // Keeps the oldest `length` waiting items.
  cutQueue(length: number): void {
    const removed = this.queue.splice(Math.max(0, length));
    if (removed.length === 0) return;
    this.ports.queueChanged();
    for (const item of removed) complete(item);
  }

  preload(): void {
    this.ports.client.load();
  }

  stop(): void {
    this.stopGeneration += 1;
    const playing = [...this.playing];
    this.playing.clear();
    for (const [source, ended] of playing) {
      try {
        source.stop();
      } catch {
        // never started
      }
      ended();
    }
    this.slot = undefined;
    this.ports.client.stop();
  }

  // ---- Speaking ---------------------------------------------------------------------------------

  private async speakNext(): Promise<void> {
    if (this.busy) return;
    const item = this.queue.shift();
    if (!item) return;
    this.busy = true;
    this.ports.queueChanged();
    const generation = this.stopGeneration;
    try {
      await this.speakItem(item, generation);
    } catch (error) {
      if (generation === this.stopGeneration) {
        this.ports.status(`Kokoro could not speak: ${failureText(error) || "Unknown Kokoro error."}`);
        this.ports.toast("Kokoro speech failed. Check your internet connection and try again.");
      }
    } finally {
      complete(item);
      this.busy = false;
      void this.speakNext();
    }
  }

  private async speakItem(item: QueueItem, generation: number): Promise<void> {
    const { voice, persona, speed } = voiceOf(item.settings);
    if (item.text.trim() === "") return this.releaseSlot(item);
    const context = (this.context ??= this.ports.audio());
    await context.resume();
    if (generation !== this.stopGeneration) return this.releaseSlot(item);
    const player = new ItemPlayer(this, context, item, persona?.semitones ?? 0, generation);

    if (item.preview && item.text === kPreviewText) {
      let clip: AudioBuffer;
      try {
        clip = await context.decodeAudioData(await this.ports.fetchPreview(voice));
      } catch {
        throw new Error("Could not load the voice preview.");
      }
      player.play({ samples: clip.getChannelData(0), sampleRate: clip.sampleRate }, speed);
      this.prepareNext();
    } else if (this.slot?.item === item) {
      const slot = this.slot;
      this.slot = undefined;
      slot.play = (chunk) => player.play(chunk, 1);
      for (const chunk of slot.chunks) player.play(chunk, 1);
      await slot.done;
    } else {
      await this.ports.client.speak(orderFor(item), (samples, sampleRate) => {
        player.play({ samples, sampleRate }, 1);
        this.prepareNext();
      });
    }
    await player.finished();
  }

  // An item that ends before it could take over its prepared audio leaves the slot free.
  private releaseSlot(item: QueueItem): void {
    if (this.slot?.item === item) this.slot = undefined;
  }

  private prepareNext(): void {
    const item = this.queue[0];
    if (this.slot || !item || item.preview) return;
    const slot: PreparedSlot = { item, chunks: [], done: Promise.resolve() };
    this.slot = slot;
    slot.done = this.ports.client
      .speak(orderFor(item), (samples, sampleRate) => {
        const chunk = { samples, sampleRate };
        if (slot.play) slot.play(chunk);
        else slot.chunks.push(chunk);
      })
      .catch((error: unknown) => {
        if (this.slot === slot) this.slot = undefined;
        throw error;
      });
    // Awaited only if the item takes the slot over.
    slot.done.catch(() => {});
  }

  // ---- For the item player ------------------------------------------------------------------------

  isCurrent(generation: number): boolean {
    return generation === this.stopGeneration;
  }

  track(source: AudioBufferSourceNode, ended: () => void): void {
    this.playing.set(source, ended);
  }

  untrack(source: AudioBufferSourceNode): void {
    this.playing.delete(source);
  }

  publishTts(item: QueueItem): void {
    this.ports.publishTts(item.username || this.ports.savedUsername(), item.text);
  }
}

// One item's chunks on the audio clock: each starts 20 ms ahead at the earliest and never before
// the previous one has ended.
class ItemPlayer {
  private end = 0;
  private published = false;
  private readonly pending: Promise<void>[] = [];

  constructor(
    private readonly pipeline: SpeechPipeline,
    private readonly context: AudioOut,
    private readonly item: QueueItem,
    private readonly semitones: number,
    private readonly generation: number,
  ) {}

  // `rate` is 1 for synthesised audio and the synthesis speed for a preview clip, whose pitch
  // is kept.
  play(chunk: Chunk, rate: number): void {
    if (!this.pipeline.isCurrent(this.generation)) return;
    const { pitch, volume } = this.item.settings;
    const detune = 1200 * Math.log2(pitch) + 100 * this.semitones - (this.item.preview ? 1200 * Math.log2(rate) : 0);
    try {
      const buffer = this.context.createBuffer(1, chunk.samples.length, chunk.sampleRate);
      buffer.getChannelData(0).set(chunk.samples);
      const source = this.context.createBufferSource();
      source.buffer = buffer;
      source.playbackRate.value = rate;
      source.detune.value = detune;
      const gain = this.context.createGain();
      gain.gain.value = volume;
      source.connect(gain);
      gain.connect(this.context.destination);
      const start = Math.max(this.context.currentTime + kLeadSeconds, this.end);
      let ended = () => {};
      const done = new Promise<void>((resolve) => {
        ended = () => {
          this.pipeline.untrack(source);
          resolve();
        };
      });
      source.onended = ended;
      source.start(start);
      this.pipeline.track(source, ended);
      this.pending.push(done);
      this.end = start + buffer.duration / (rate * 2 ** (detune / 1200));
    } catch {
      // A chunk that cannot be started counts as finished.
      return;
    }
    if (!this.published) {
      this.published = true;
      this.pipeline.publishTts(this.item);
    }
  }

  async finished(): Promise<void> {
    await Promise.all(this.pending);
  }
}
