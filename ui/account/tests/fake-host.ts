// The host as the account sees it, in memory: the credential store's entries and the HTTP
// plug-in's request/send/read commands answered by a stand-in account service.
import { FakeBridge } from "../../host/tests/fake-bridge";

export interface SeenRequest {
  method: string;
  path: string;
  headers: [string, string][];
  body: string | null;
}

export interface FakeAnswer {
  status: number;
  body: string;
}

// Answers a request; a promise that never settles is a service that does not answer.
export type Service = (request: SeenRequest) => FakeAnswer | Promise<FakeAnswer>;

export const json = (body: unknown, status = 200): FakeAnswer => ({ status, body: JSON.stringify(body) });

export class FakeAccountHost {
  readonly bridge: FakeBridge;
  readonly secrets = new Map<string, string>();
  readonly requests: SeenRequest[] = [];
  readonly cancelled: number[] = [];
  opened: string[] = [];
  storeFails = false;
  service: Service = () => json({ ok: true });
  private readonly pending = new Map<number, { request: SeenRequest; reject?: (reason: unknown) => void; body?: string }>();
  private nextRid = 1;

  constructor(readonly base: string) {
    this.bridge = new FakeBridge()
      .on("plugin:keyring|get_secret", ({ user }) => this.keyring(() => {
        const text = this.secrets.get(user);
        return text === undefined ? null : Array.from(new TextEncoder().encode(text));
      }))
      .on("plugin:keyring|set_secret", ({ user, secret }) => this.keyring(() => void this.secrets.set(user, new TextDecoder().decode(Uint8Array.from(secret)))))
      .on("plugin:keyring|delete_secret", ({ user, service }) => this.keyring(() => {
        if (!this.secrets.delete(user)) throw `Credential not found: no entry for user "${user}" of service "${service}".`;
        return null;
      }))
      .on("plugin:opener|open_url", ({ url }) => void this.opened.push(url))
      .on("plugin:http|fetch", ({ clientConfig }) => this.make(clientConfig))
      .on("plugin:http|fetch_send", ({ rid }) => this.send(rid))
      .on("plugin:http|fetch_read_body", ({ rid }) => {
        const body = this.pending.get(rid)?.body ?? "";
        return { data: btoa(String.fromCharCode(...new TextEncoder().encode(body))), done: true };
      })
      .on("plugin:http|fetch_cancel", ({ rid }) => {
        this.cancelled.push(rid);
        this.pending.get(rid)?.reject?.("the request was cancelled");
        return null;
      })
      .install();
  }

  private keyring<T>(run: () => T): T {
    if (this.storeFails) throw "The credential store is not available: no Secret Service";
    return run();
  }

  private make(config: { method: string; url: string; headers: [string, string][]; data: string | null }): number {
    if (!config.url.startsWith(this.base)) throw `url not allowed on the configured scope: ${config.url}`;
    const body = config.data === null ? null : new TextDecoder().decode(Uint8Array.from(atob(config.data), (c) => c.charCodeAt(0)));
    const rid = this.nextRid++;
    this.pending.set(rid, { request: { method: config.method, path: config.url.slice(this.base.length), headers: config.headers, body } });
    return rid;
  }

  private async send(rid: number) {
    const entry = this.pending.get(rid)!;
    this.requests.push(entry.request);
    const answer = await new Promise<FakeAnswer>((resolve, reject) => {
      entry.reject = reject;
      Promise.resolve(this.service(entry.request)).then(resolve, reject);
    });
    entry.body = answer.body;
    return { status: answer.status, statusText: "", url: this.base + entry.request.path, headers: [], rid };
  }

  paths(): string[] {
    return this.requests.map((r) => `${r.method} ${r.path}`);
  }

  bearer(request: SeenRequest): string | undefined {
    return request.headers.find(([name]) => name === "Authorization")?.[1];
  }
}
