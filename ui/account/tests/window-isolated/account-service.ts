// A stand-in account service on https://<maker host>:443 inside the test's namespace: every path
// of the account API, one user, one token handed out for the one code it is given.
import { readFileSync } from "node:fs";
import { createServer, type Server } from "node:https";

export interface SeenRequest {
  method: string;
  path: string;
  authorization: string | undefined;
  body: string;
}

export const kUser = {
  id: "user-42",
  email: "ann@example.com",
  display_name: "Ann Example",
  created_at: 1_700_000_000,
  tiktok_username: "ann.live",
};

export class AccountService {
  readonly requests: SeenRequest[] = [];
  code = "";
  readonly token = `tok-${Math.random().toString(36).slice(2)}-secret`;
  deviceId = "";
  private server: Server | undefined;

  private answer(request: SeenRequest): [number, unknown] {
    const signedIn = request.authorization === `Bearer ${this.token}`;
    const route = `${request.method} ${request.path.replace(/^\/Gantrove\/api/, "")}`;
    if (route === "GET /healthz") return [200, { ok: true }];
    if (route === "POST /auth/token") {
      const body = JSON.parse(request.body) as { code: string; device_id: string };
      if (body.code !== this.code) return [400, { error: "This code is not valid." }];
      this.deviceId = body.device_id;
      return [200, { access_token: this.token }];
    }
    if (!signedIn) return [401, { error: "Please sign in again." }];
    switch (route) {
      case "GET /me":
        return [200, { user: kUser, device_id: this.deviceId }];
      case "GET /profile":
        return [200, { profile: { display_name: kUser.display_name, tiktok_username: kUser.tiktok_username } }];
      case "GET /devices":
        return [200, { devices: [{ id: this.deviceId, label: "Studio PC", last_seen: 1_700_000_000 }] }];
      case "POST /profile":
      case "POST /presence":
      case "POST /logout":
      case "DELETE /account":
        return [200, {}];
    }
    if (request.method === "DELETE" && request.path.startsWith("/Gantrove/api/devices/")) return [200, {}];
    return [404, { error: "No such path." }];
  }

  // Up; already up stays up.
  async start(): Promise<void> {
    if (this.server) return;
    const server = createServer(
      { cert: readFileSync(process.env.GANTROVE_TEST_CERT ?? ""), key: readFileSync(process.env.GANTROVE_TEST_KEY ?? "") },
      (incoming, response) => {
        let body = "";
        incoming.on("data", (chunk: Buffer) => (body += chunk.toString()));
        incoming.on("end", () => {
          const request = { method: incoming.method ?? "", path: incoming.url ?? "", authorization: incoming.headers.authorization, body };
          this.requests.push(request);
          const [status, answer] = this.answer(request);
          response.writeHead(status, { "Content-Type": "application/json" }).end(JSON.stringify(answer));
        });
      },
    );
    await new Promise<void>((resolve, reject) => server.once("error", reject).listen(443, "127.0.0.1", resolve));
    this.server = server;
  }

  // Down: new connections are refused.
  async stop(): Promise<void> {
    const server = this.server;
    this.server = undefined;
    if (!server) return;
    server.closeAllConnections();
    await new Promise<void>((resolve) => server.close(() => resolve()));
  }

  paths(): string[] {
    return this.requests.map((r) => `${r.method} ${r.path}`);
  }
}
