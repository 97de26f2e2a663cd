// Stand-ins for the host's "http" and "keyring" plug-ins on a fake bridge, and a scripted socket
// for the OBS client.
import { FakeBridge } from "../../host/tests/fake-bridge";
import type { ObsSocket } from "../obs-client";

export interface SentRequest {
  method: string;
  url: string;
  headers: [string, string][];
  body: unknown;
  connectTimeout: number | null;
}

// A reply, or "stall": the request never answers until it is cancelled.
export type Reply = { status: number; body?: unknown } | "stall";

// The "http" plug-in's wire format: fetch answers an id, fetch_send the head, fetch_read_body the
// body in base64; fetch_cancel refuses the waiting call.
export class FakeHttp {
  readonly sent: SentRequest[] = [];
  readonly cancelled: number[] = [];
  private readonly pending = new Map<number, { request: SentRequest; reject?: (error: unknown) => void }>();
  private readonly bodies = new Map<number, string>();
  private nextRid = 1;

  constructor(
    bridge: FakeBridge,
    public reply: (request: SentRequest) => Reply = () => ({ status: 200, body: {} }),
  ) {
    bridge.on("plugin:http|fetch", ({ clientConfig }) => {
      const data = clientConfig.data === null ? undefined : JSON.parse(new TextDecoder().decode(Uint8Array.from(atob(clientConfig.data), (c) => c.charCodeAt(0))));
      const rid = this.nextRid++;
      this.pending.set(rid, { request: { method: clientConfig.method, url: clientConfig.url, headers: clientConfig.headers, body: data, connectTimeout: clientConfig.connectTimeout } });
      return rid;
    });
    bridge.on("plugin:http|fetch_send", ({ rid }) => {
      const entry = this.pending.get(rid)!;
      this.sent.push(entry.request);
      const answer = this.reply(entry.request);
      if (answer === "stall") return new Promise((_resolve, reject) => (entry.reject = reject));
      const text = answer.body === undefined ? "" : typeof answer.body === "string" ? answer.body : JSON.stringify(answer.body);
      this.bodies.set(rid, btoa(String.fromCharCode(...new TextEncoder().encode(text))));
      return { status: answer.status, statusText: "", url: entry.request.url, headers: [], rid };
    });
    bridge.on("plugin:http|fetch_read_body", ({ rid }) => ({ data: this.bodies.get(rid) ?? "", done: true }));
    bridge.on("plugin:http|fetch_cancel", ({ rid }) => {
      this.cancelled.push(rid);
      this.pending.get(rid)?.reject?.("the request was cancelled");
      return null;
    });
  }

  urls(): string[] {
    return this.sent.map((request) => `${request.method} ${request.url}`);
  }
}

// The credential store: one map of entries; `failure` makes every call refuse with its text.
export class FakeKeyring {
  readonly entries = new Map<string, number[]>();
  failure: string | undefined;

  constructor(bridge: FakeBridge) {
    const key = (args: { service: string; user: string }) => `${args.service}/${args.user}`;
    const check = () => {
      if (this.failure !== undefined) throw this.failure;
    };
    bridge.on("plugin:keyring|get_secret", (args) => (check(), this.entries.get(key(args)) ?? null));
    bridge.on("plugin:keyring|set_secret", (args) => (check(), this.entries.set(key(args), args.secret), null));
    bridge.on("plugin:keyring|delete_secret", (args) => {
      check();
      if (!this.entries.delete(key(args))) throw `Credential not found: no entry for user "${args.user}" of service "${args.service}".`;
      return null;
    });
  }

  token(): string | undefined {
    const bytes = this.entries.get("app.gantrove.desktop/home-assistant-token");
    return bytes && new TextDecoder().decode(Uint8Array.from(bytes));
  }
}

// A socket the test drives: what the client sends is kept, OBS's side is played by the test.
export class ScriptedSocket implements ObsSocket {
  readyState = 0;
  readonly sent: Record<string, any>[] = [];
  onmessage: ObsSocket["onmessage"] = null;
  onerror: ObsSocket["onerror"] = null;
  onclose: ObsSocket["onclose"] = null;
  closeCalls = 0;

  constructor(readonly url: string) {}

  send(text: string): void {
    this.sent.push(JSON.parse(text));
  }

  close(): void {
    this.closeCalls++;
    this.readyState = 2;
  }

  // OBS's side.
  open(): void {
    this.readyState = 1;
  }
  receive(message: unknown): void {
    this.onmessage?.({ data: typeof message === "string" ? message : JSON.stringify(message) } as MessageEvent);
  }
  fail(): void {
    this.onerror?.(new Event("error"));
  }
  closed(): void {
    this.readyState = 3;
    this.onclose?.({} as CloseEvent);
  }

  ops(): number[] {
    return this.sent.map((message) => message.op);
  }
}

// OBS's side of a connection that answers each request from `answers` by its type: a function of
// the request data giving the response data, or an Error for a refusal. Unknown types are refused.
export type ObsAnswer = (data: Record<string, any>) => Record<string, unknown> | Error;

export function answeringSocket(url: string, answers: Record<string, ObsAnswer>): ScriptedSocket {
  const socket = new ScriptedSocket(url);
  socket.send = (text) => {
    const message = JSON.parse(text);
    socket.sent.push(message);
    if (message.op === 1) queueMicrotask(() => socket.receive({ op: 2, d: { negotiatedRpcVersion: 1 } }));
    if (message.op !== 6) return;
    const { requestType, requestId, requestData } = message.d;
    const answer = answers[requestType]?.(requestData) ?? new Error(`No request of type ${requestType}`);
    const d =
      answer instanceof Error
        ? { requestId, requestStatus: { result: false, comment: answer.message } }
        : { requestId, requestStatus: { result: true }, responseData: answer };
    queueMicrotask(() => socket.receive({ op: 7, d }));
  };
  socket.open();
  queueMicrotask(() => socket.receive({ op: 0, d: { rpcVersion: 1 } }));
  return socket;
}
