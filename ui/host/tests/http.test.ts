// The HTTP plug-in's commands as the front end drives them: the request, its body in pieces, the
// cap on the answer, and cancelling.
import { afterEach, describe, expect, it } from "vitest";
import { hostFetch } from "../http";
import { FakeBridge } from "./fake-bridge";

const b64 = (text: string) => btoa(String.fromCharCode(...new TextEncoder().encode(text)));

afterEach(() => FakeBridge.uninstall());

function host(pieces: string[]) {
  const read = [...pieces];
  return new FakeBridge()
    .on("plugin:http|fetch", () => 7)
    .on("plugin:http|fetch_send", () => ({ status: 201, statusText: "Created", url: "https://x.test/a", headers: [["x-a", "1"]], rid: 7 }))
    .on("plugin:http|fetch_read_body", () => ({ data: b64(read.shift() ?? ""), done: read.length === 0 }))
    .on("plugin:http|fetch_cancel_body", () => null)
    .on("plugin:http|fetch_cancel", () => null)
    .install();
}

describe("host fetch", () => {
  it("sends the request as configured and joins the body's pieces", async () => {
    const bridge = host(["{\"a\":", "\"é\"}"]);
    const reply = await hostFetch("https://x.test/a", { method: "POST", headers: [["Content-Type", "application/json"]], body: "é", connectTimeout: 500 });
    expect(bridge.calls[0]).toEqual({
      cmd: "plugin:http|fetch",
      args: { clientConfig: { method: "POST", url: "https://x.test/a", headers: [["Content-Type", "application/json"]], data: b64("é"), connectTimeout: 500 } },
    });
    expect([reply.status, reply.ok, reply.headers]).toEqual([201, true, [["x-a", "1"]]]);
    expect(new TextDecoder().decode(reply.body)).toBe('{"a":"é"}');
  });

  it("an answer longer than its cap is cancelled", async () => {
    const bridge = host(["12345", "678"]);
    await expect(hostFetch("https://x.test/a", { maxBodyBytes: 6 })).rejects.toThrow("The answer is too large.");
    expect(bridge.commands()).toContain("plugin:http|fetch_cancel_body");
  });

  it("an aborted signal cancels the request and rejects with an AbortError", async () => {
    const bridge = host([]);
    let rejectSend: (reason: unknown) => void = () => {};
    bridge.on("plugin:http|fetch_send", () => new Promise((_resolve, reject) => (rejectSend = reject)));
    bridge.on("plugin:http|fetch_cancel", () => void rejectSend("the request was cancelled"));
    const abort = new AbortController();
    const reply = hostFetch("https://x.test/a", { signal: abort.signal });
    await new Promise((resolve) => setTimeout(resolve, 0));
    abort.abort();
    await expect(reply).rejects.toMatchObject({ name: "AbortError" });
    expect(bridge.calls.at(-1)).toEqual({ cmd: "plugin:http|fetch_cancel", args: { rid: 7 } });
  });
});
