// A stand-in for the host's bridge: records every call, answers through per-command handlers
// (unknown commands are refused as the host refuses them) and delivers events to listeners.
import type { Bridge, HostEvent } from "../bridge";

export interface Call {
  cmd: string;
  args: unknown;
}

type Handler = (args: any) => unknown;

export class FakeBridge implements Bridge {
  readonly calls: Call[] = [];
  readonly label: string;
  private readonly handlers = new Map<string, Handler>();
  private readonly listeners = new Map<string, Map<number, (event: HostEvent) => void>>();
  private nextId = 1;

  constructor(label = "main") {
    this.label = label;
  }

  // Answers `cmd` with what `handler` returns (a thrown value or rejection refuses the call).
  on(cmd: string, handler: Handler): this {
    this.handlers.set(cmd, handler);
    return this;
  }

  invoke(cmd: string, args?: unknown): Promise<unknown> {
    this.calls.push({ cmd, args });
    const handler = this.handlers.get(cmd);
    if (!handler) return Promise.reject(`unknown command ${cmd}`);
    try {
      return Promise.resolve(handler(args));
    } catch (error) {
      return Promise.reject(error);
    }
  }

  listen(event: string, handler: (event: HostEvent) => void): Promise<number> {
    const id = this.nextId++;
    let forEvent = this.listeners.get(event);
    if (!forEvent) this.listeners.set(event, (forEvent = new Map()));
    forEvent.set(id, handler);
    this.calls.push({ cmd: "plugin:event|listen", args: { event } });
    return Promise.resolve(id);
  }

  unlisten(event: string, id: number): Promise<unknown> {
    this.listeners.get(event)?.delete(id);
    return Promise.resolve(null);
  }

  emit(event: string, payload?: unknown): Promise<unknown> {
    this.deliver(event, payload ?? null);
    return Promise.resolve(null);
  }

  emitTo(_label: string, event: string, payload?: unknown): Promise<unknown> {
    this.deliver(event, payload ?? null);
    return Promise.resolve(null);
  }

  // An event from the host to this window.
  deliver(event: string, payload: unknown): void {
    for (const [id, handler] of this.listeners.get(event) ?? []) handler({ event, id, payload });
  }

  listening(event: string): number {
    return this.listeners.get(event)?.size ?? 0;
  }

  commands(): string[] {
    return this.calls.map((call) => call.cmd);
  }

  install(): this {
    Object.defineProperty(window, "__GANTROVE__", { value: this, configurable: true, writable: true });
    return this;
  }

  static uninstall(): void {
    delete (window as { __GANTROVE__?: Bridge }).__GANTROVE__;
  }
}
