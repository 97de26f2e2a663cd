// The LIVE road in the real window: scripted events through the test-only executable's emitter,
// and a raw Server-Sent Events client on the overlay server's "/events".
import { request, type IncomingMessage } from "node:http";
import type { WebDriver } from "selenium-webdriver";
import { kSoon } from "../../../shell/tests/window/harness";

export interface EmitScript {
  events: { event: string; payload: unknown }[];
  count?: number;
  perSecond?: number;
  stamp?: string;
  times?: boolean;
}

export interface EmitAnswer {
  emitted: number;
  microseconds?: number[];
}

// Runs a host command from the page and answers its result (a refusal is thrown as its text).
export async function invokeInPage<T>(session: WebDriver, command: string, args: unknown = {}): Promise<T> {
  const answer = await session.executeAsyncScript<{ ok: boolean; value: T }>(
    `const done = arguments[arguments.length - 1];
     window.__GANTROVE__.invoke(arguments[0], arguments[1]).then(
       (value) => done({ ok: true, value }), (error) => done({ ok: false, value: String(error) }));`,
    command,
    args,
  );
  if (!answer.ok) throw new Error(String(answer.value));
  return answer.value;
}

// Emits the script from the host's worker thread; answers once the last event is out.
export async function emitLive(session: WebDriver, script: EmitScript): Promise<EmitAnswer> {
  return invokeInPage<EmitAnswer>(session, "test_emit_live", script);
}

export interface StreamedEvent {
  // Wall-clock time the line was read, in microseconds.
  at: number;
  event: Record<string, unknown>;
}

// One event stream of the overlay server, read line by line as a page would.
export class EventStream {
  readonly events: StreamedEvent[] = [];
  private response?: IncomingMessage;
  private buffer = "";
  private waiters: (() => void)[] = [];

  private constructor() {}

  static async open(url: string): Promise<EventStream> {
    const stream = new EventStream();
    await new Promise<void>((resolve, reject) => {
      const req = request(url, (response) => {
        stream.response = response;
        response.setEncoding("utf8");
        response.on("data", (chunk: string) => stream.take(chunk));
        resolve();
      });
      req.on("error", reject);
      req.end();
    });
    // The stream's first message (the sound-output switch) says the page is registered.
    await stream.waitFor(1, kSoon);
    return stream;
  }

  private take(chunk: string): void {
    const at = Math.round((performance.timeOrigin + performance.now()) * 1000);
    this.buffer += chunk;
    for (let end = this.buffer.indexOf("\n\n"); end >= 0; end = this.buffer.indexOf("\n\n")) {
      const block = this.buffer.slice(0, end);
      this.buffer = this.buffer.slice(end + 2);
      if (block.startsWith("data: ")) this.events.push({ at, event: JSON.parse(block.slice(6)) });
    }
    for (const wake of this.waiters.splice(0)) wake();
  }

  // The events of the given types, in order.
  of(...types: string[]): StreamedEvent[] {
    return this.events.filter((e) => types.includes(e.event.type as string));
  }

  // Waits until `count` events (of `types`, when given) have been read.
  async waitFor(count: number, timeoutMs: number, types?: string[]): Promise<StreamedEvent[]> {
    const deadline = Date.now() + timeoutMs;
    const seen = () => (types ? this.of(...types) : this.events);
    while (seen().length < count) {
      if (Date.now() > deadline) throw new Error(`only ${seen().length} of ${count} events arrived`);
      await new Promise<void>((resolve) => {
        this.waiters.push(resolve);
        setTimeout(resolve, 200);
      });
    }
    return seen();
  }

  close(): void {
    this.response?.destroy();
  }
}

export const kLiveKinds = ["join", "follow", "share", "like", "comment", "subscribe", "gift"];

// The overlay server's "/events" address, from the host.
export async function eventsUrl(session: WebDriver): Promise<string> {
  const overlay = await invokeInPage<string>(session, "overlay_source_url");
  return overlay.replace(/\/overlay$/, "/events");
}

// A "live-event" payload as the host's LIVE session builds it.
export function livePayload(type: string, extra: Record<string, unknown> = {}): Record<string, unknown> {
  const base: Record<string, unknown> = {
    id: 0, type, username: "viewer", nickname: "Viewer", timestamp: Date.now(), test: false, avatarUrl: null,
  };
  if (type === "gift") Object.assign(base, { giftId: "5655", giftName: "Rose", quantity: 1 });
  if (type === "like") Object.assign(base, { quantity: 3, totalLikes: null });
  if (type === "comment")
    Object.assign(base, { message: "hello", isFollower: false, isSuperFan: false, isModerator: false, fanClubLevel: null });
  return { ...base, ...extra };
}
