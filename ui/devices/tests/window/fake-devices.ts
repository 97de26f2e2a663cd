// Loopback stand-ins for a WLED controller and a Home Assistant server. Each records what it was
// sent and answers by its mode: "ok", an HTTP status (401, 500), "reject" (WLED's success false)
// or "stall" (no answer; the stalled connection is recorded when the client gives up).
import { createServer, type IncomingMessage, type Server, type ServerResponse } from "node:http";
import type { AddressInfo } from "node:net";

export type Mode = "ok" | 401 | 500 | "reject" | "stall";

export interface Seen {
  // Arrival order across every stand-in of the test.
  at: number;
  method: string;
  path: string;
  authorization: string | undefined;
  body: unknown;
}

let arrivals = 0;

export class FakeDevice {
  mode: Mode = "ok";
  readonly seen: Seen[] = [];
  // Requests left unanswered and then closed by the client.
  abandoned = 0;
  private server: Server | undefined;

  constructor(private readonly answer: (path: string) => unknown) {}

  async start(): Promise<string> {
    this.server = createServer((request, response) => void this.handle(request, response));
    await new Promise<void>((resolve) => this.server!.listen(0, "127.0.0.1", resolve));
    return `http://127.0.0.1:${(this.server.address() as AddressInfo).port}`;
  }

  async stop(): Promise<void> {
    this.server?.closeAllConnections();
    await new Promise<void>((resolve) => (this.server ? this.server.close(() => resolve()) : resolve()));
  }

  private async handle(request: IncomingMessage, response: ServerResponse): Promise<void> {
    let text = "";
    for await (const chunk of request) text += chunk;
    const path = request.url ?? "";
    this.seen.push({ at: ++arrivals, method: request.method ?? "", path, authorization: request.headers.authorization, body: text === "" ? undefined : JSON.parse(text) });
    if (this.mode === "stall") {
      response.on("close", () => this.abandoned++);
      return;
    }
    const status = typeof this.mode === "number" ? this.mode : 200;
    const body = this.mode === "reject" ? { success: false } : status === 200 ? this.answer(path) : { message: "no" };
    response.writeHead(status, { "Content-Type": "application/json" }).end(JSON.stringify(body));
  }
}

export function fakeWled(name: string): FakeDevice {
  return new FakeDevice((path) =>
    path === "/json"
      ? { info: { name }, state: { on: true, bri: 128, seg: [{ fx: 0, col: [[255, 160, 0]] }] }, effects: ["Solid", "Blink", "Fire"] }
      : { success: true },
  );
}

export function fakeHomeAssistant(states: unknown[]): FakeDevice {
  return new FakeDevice((path) => (path === "/api/states" ? states : path === "/api/" ? { message: "API running." } : []));
}
