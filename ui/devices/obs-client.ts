// Our obs-websocket 5 client over the page's WebSocket. One connection at a time: connect,
// authenticate, subscribe to scene and input events, send requests and match their answers. Every
// wait has a timer and every pending request settles when its connection ends, so an action step
// never waits on OBS for good. The socket and the clock are injectable for tests.
import { obsHost, obsPort } from "./addresses";

export const kConnectTimeoutMs = 10_000;
export const kRequestTimeoutMs = 10_000;
// Scenes (4) + Inputs (8) + SceneItems (128).
export const kEventSubscriptions = 140;

export const kObsTexts = {
  connectTimeout: "OBS connection timed out.",
  cannotOpen: "Could not open the OBS WebSocket connection.",
  needsPassword: "OBS requires a password. Enter it and try again.",
  authFailed: "OBS authentication failed.",
  unreachable: "Could not reach OBS. Check its WebSocket settings and address.",
  closedBeforeReady: "OBS closed the connection before it was ready. Check the password.",
  closed: "OBS connection closed.",
  disconnected: "OBS disconnected.",
  notConnected: "Connect to OBS first.",
  rejected: "OBS rejected the request.",
} as const;

// The part of a WebSocket the client uses.
export interface ObsSocket {
  readonly readyState: number;
  send(text: string): void;
  close(): void;
  onmessage: ((event: MessageEvent) => void) | null;
  onerror: ((event: Event) => void) | null;
  onclose: ((event: CloseEvent) => void) | null;
}

export interface Clock {
  now(): number;
  setTimeout(run: () => void, ms: number): unknown;
  clearTimeout(timer: unknown): void;
}

export type ObsData = Record<string, unknown>;
export type ObsEventHandler = (eventType: string, data: ObsData) => void;

const kOpen = 1;
const kClosing = 2;

const systemClock: Clock = {
  now: () => Date.now(),
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
};

function base64(bytes: ArrayBuffer): string {
  return btoa(String.fromCharCode(...new Uint8Array(bytes)));
}

async function sha256Base64(text: string): Promise<string> {
  return base64(await crypto.subtle.digest("SHA-256", new TextEncoder().encode(text)));
}

// obs-websocket 5's answer to a challenge: Base64(SHA-256(Base64(SHA-256(password + salt)) + challenge)).
export async function authenticationFor(password: string, salt: string, challenge: string): Promise<string> {
  return sha256Base64((await sha256Base64(password + salt)) + challenge);
}

function isRecord(value: unknown): value is ObsData {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function errorText(error: unknown, fallback: string): string {
  const text = error instanceof Error ? error.message : "";
  return text !== "" ? text : fallback;
}

interface Pending {
  resolve(data: ObsData): void;
  reject(error: Error): void;
  timer: unknown;
}

// The connect under way: its outcome is taken once; the password lives only here.
interface Attempt {
  socket: ObsSocket;
  password: string;
  resolve(): void;
  reject(error: Error): void;
  timer: unknown;
}

export class ObsClient {
  private socket: ObsSocket | null = null;
  private identified = false;
  // Never reset while the program runs: request ids stay unique across connections.
  private counter = 0;
  private attempt: Attempt | null = null;
  private handler: ObsEventHandler = () => {};
  private readonly pending = new Map<string, Pending>();

  constructor(
    private readonly openSocket: (url: string) => ObsSocket = (url) => new WebSocket(url),
    private readonly clock: Clock = systemClock,
  ) {}

  get connected(): boolean {
    return this.identified && this.socket?.readyState === kOpen;
  }

  // Resolves once OBS has accepted the client. The host and port rules fail first, changing nothing.
  connect(host: string, port: number, password: string, handler: ObsEventHandler): Promise<void> {
    let url: string;
    try {
      url = `ws://${obsHost(host)}:${obsPort(port)}`;
    } catch (error) {
      return Promise.reject(error);
    }
    this.disconnect();
    this.handler = handler;
    return new Promise<void>((resolve, reject) => {
      let socket: ObsSocket;
      try {
        socket = this.openSocket(url);
      } catch {
        reject(new Error(kObsTexts.cannotOpen));
        return;
      }
      const timer = this.clock.setTimeout(() => this.failAttempt(kObsTexts.connectTimeout), kConnectTimeoutMs);
      this.socket = socket;
      this.attempt = { socket, password, resolve, reject, timer };
      socket.onmessage = (event) => this.onMessage(socket, event.data);
      socket.onerror = () => {
        if (this.attempt?.socket === socket) this.failAttempt(kObsTexts.unreachable);
      };
      socket.onclose = () => this.onClose(socket);
    });
  }

  // Closes the connection without telling the handler; whatever waits on it fails.
  disconnect(): void {
    const socket = this.socket;
    this.socket = null;
    this.identified = false;
    this.failPending(kObsTexts.disconnected);
    this.settleAttempt(new Error(kObsTexts.disconnected));
    if (socket && socket.readyState < kClosing) socket.close();
  }

  // The answer's `responseData` ({} when absent).
  request(requestType: string, requestData: ObsData = {}): Promise<ObsData> {
    const socket = this.socket;
    if (!socket || !this.connected) return Promise.reject(new Error(kObsTexts.notConnected));
    const requestId = `gantrove-${this.clock.now()}-${++this.counter}`;
    return new Promise<ObsData>((resolve, reject) => {
      const timer = this.clock.setTimeout(() => {
        this.pending.delete(requestId);
        reject(new Error(`OBS request timed out: ${requestType}.`));
      }, kRequestTimeoutMs);
      this.pending.set(requestId, { resolve, reject, timer });
      try {
        socket.send(JSON.stringify({ op: 6, d: { requestType, requestId, requestData } }));
      } catch (error) {
        this.clock.clearTimeout(timer);
        this.pending.delete(requestId);
        reject(new Error(errorText(error, kObsTexts.closed)));
      }
    });
  }

  // ---- The socket's side ---------------------------------------------------------------------------

  private onMessage(socket: ObsSocket, data: unknown): void {
    if (socket !== this.socket || typeof data !== "string") return;
    let message: unknown;
    try {
      message = JSON.parse(data);
    } catch {
      return;
    }
    if (!isRecord(message)) return;
    const d = isRecord(message.d) ? message.d : {};
    if (message.op === 0) void this.onHello(socket, d);
    else if (message.op === 2) this.onIdentified(socket, d);
    else if (message.op === 5) this.handler(typeof d.eventType === "string" ? d.eventType : "", isRecord(d.eventData) ? d.eventData : {});
    else if (message.op === 7) this.onResponse(d);
  }

  private async onHello(socket: ObsSocket, hello: ObsData): Promise<void> {
    const attempt = this.attempt;
    if (!attempt || attempt.socket !== socket) return;
    const identify: ObsData = { rpcVersion: hello.rpcVersion, eventSubscriptions: kEventSubscriptions };
    if (hello.authentication !== undefined) {
      if (attempt.password === "") return this.failAttempt(kObsTexts.needsPassword);
      try {
        const { challenge, salt } = isRecord(hello.authentication) ? hello.authentication : {};
        if (typeof challenge !== "string" || typeof salt !== "string") throw new Error(kObsTexts.authFailed);
        identify.authentication = await authenticationFor(attempt.password, salt, challenge);
      } catch (error) {
        if (this.attempt === attempt) this.failAttempt(errorText(error, kObsTexts.authFailed));
        return;
      }
      // The attempt may have ended while the digest was computed.
      if (this.attempt !== attempt) return;
    }
    socket.send(JSON.stringify({ op: 1, d: identify }));
  }

  private onIdentified(socket: ObsSocket, data: ObsData): void {
    const attempt = this.attempt;
    if (!attempt || attempt.socket !== socket) return;
    this.identified = true;
    this.settleAttempt();
    this.handler("GantroveConnected", data);
  }

  private onResponse(d: ObsData): void {
    const id = d.requestId;
    const waiting = typeof id === "string" ? this.pending.get(id) : undefined;
    if (!waiting) return;
    this.pending.delete(id as string);
    this.clock.clearTimeout(waiting.timer);
    const status = isRecord(d.requestStatus) ? d.requestStatus : {};
    if (status.result === true) waiting.resolve(isRecord(d.responseData) ? d.responseData : {});
    else waiting.reject(new Error(typeof status.comment === "string" && status.comment !== "" ? status.comment : kObsTexts.rejected));
  }

  private onClose(socket: ObsSocket): void {
    if (socket !== this.socket) return;
    const accepted = this.identified;
    this.socket = null;
    this.identified = false;
    this.failPending(kObsTexts.closed);
    if (this.attempt) this.settleAttempt(new Error(kObsTexts.closedBeforeReady));
    if (accepted) this.handler("GantroveDisconnected", {});
  }

  // ---- Settling ------------------------------------------------------------------------------------

  private failPending(text: string): void {
    const waiting = [...this.pending.values()];
    this.pending.clear();
    for (const request of waiting) {
      this.clock.clearTimeout(request.timer);
      request.reject(new Error(text));
    }
  }

  // Ends the attempt under way, if any: its timer stops and the password is forgotten. Only the
  // first outcome counts.
  private settleAttempt(error?: Error): void {
    const attempt = this.attempt;
    if (!attempt) return;
    this.attempt = null;
    attempt.password = "";
    this.clock.clearTimeout(attempt.timer);
    if (error) attempt.reject(error);
    else attempt.resolve();
  }

  // A failed connect leaves no connection behind.
  private failAttempt(text: string): void {
    const attempt = this.attempt;
    if (!attempt) return;
    this.settleAttempt(new Error(text));
    if (this.socket === attempt.socket) {
      this.socket = null;
      this.identified = false;
    }
    this.failPending(kObsTexts.closed);
    if (attempt.socket.readyState < kClosing) attempt.socket.close();
  }
}

// The program's one connection.
export const obs = new ObsClient();
