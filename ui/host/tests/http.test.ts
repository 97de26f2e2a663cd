// The http plug-in's module: a request in the plug-in's steps, the body read piece by piece and
// capped, and an abort that reaches the host.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { hostFetch, jsonBody } from "../http";
import { getSecret, isNotFound, setSecret } from "../keyring";
import { FakeBridge } from "./fake-bridge";

let bridge: FakeBridge;
const base64 = (text: string) => btoa(text);

beforeEach(() => {
  bridge = new FakeBridge().install();
});
afterEach(() => FakeBridge.uninstall());

describe("http module", () => {
  it("sends the request's config and joins the body's pieces", async () => {
    const pieces = [{ data: base64('{"a":'), done: false }, { data: "", done: false }, { data: base64("1}"), done: true }];
    bridge
      .on("plugin:http|fetch", () => 7)
      .on("plugin:http|fetch_send", ({ rid }) => ({ status: 201, statusText: "Created", url: "", headers: [], rid }))
      .on("plugin:http|fetch_read_body", () => pieces.shift());
    const response = await hostFetch({ url: "http://192.168.1.5/x", method: "POST", headers: [["A", "b"]], body: "é", connectTimeout: 4000 });
    expect(bridge.calls[0]).toEqual({
      cmd: "plugin:http|fetch",
      args: { clientConfig: { method: "POST", url: "http://192.168.1.5/x", headers: [["A", "b"]], data: btoa("\xc3\xa9"), connectTimeout: 4000 } },
    });
    expect([response.status, response.ok, jsonBody(response)]).toEqual([201, true, { a: 1 }]);
  });

  it("a body past its cap cancels the request and fails", async () => {
    bridge
      .on("plugin:http|fetch", () => 3)
      .on("plugin:http|fetch_send", ({ rid }) => ({ status: 200, statusText: "", url: "", headers: [], rid }))
      .on("plugin:http|fetch_read_body", () => ({ data: base64("x".repeat(600)), done: false }))
      .on("plugin:http|fetch_cancel", () => null);
    await expect(hostFetch({ url: "http://127.0.0.1/", maxBodyBytes: 1000 })).rejects.toThrow("The reply is too large.");
    expect(bridge.commands().filter((cmd) => cmd === "plugin:http|fetch_read_body")).toHaveLength(2);
    expect(bridge.calls.at(-1)).toEqual({ cmd: "plugin:http|fetch_cancel", args: { rid: 3 } });
  });

  it("an abort cancels the request in the host and rejects with the abort's reason", async () => {
    let refuse: (reason: unknown) => void = () => {};
    bridge
      .on("plugin:http|fetch", () => 9)
      .on("plugin:http|fetch_send", () => new Promise((_resolve, reject) => (refuse = reject)))
      .on("plugin:http|fetch_cancel", () => (refuse("cancelled"), null));
    const controller = new AbortController();
    const answer = hostFetch({ url: "http://127.0.0.1/", signal: controller.signal });
    await new Promise((resolve) => setTimeout(resolve, 0));
    controller.abort(new Error("too slow"));
    await expect(answer).rejects.toThrow("too slow");
    expect(bridge.commands()).toContain("plugin:http|fetch_cancel");
  });
});

describe("keyring module", () => {
  it("carries secrets as bytes and reads a missing entry as null", async () => {
    const stored = new Map<string, number[]>();
    bridge
      .on("plugin:keyring|set_secret", ({ user, secret }) => (stored.set(user, secret), null))
      .on("plugin:keyring|get_secret", ({ user }) => stored.get(user) ?? null);
    await setSecret("app.gantrove.desktop", "t", new TextEncoder().encode("tök"));
    expect(stored.get("t")).toEqual([116, 195, 182, 107]);
    expect(new TextDecoder().decode((await getSecret("app.gantrove.desktop", "t"))!)).toBe("tök");
    expect(await getSecret("app.gantrove.desktop", "other")).toBeNull();
  });

  it.each([
    ['Credential not found: no entry for user "u" of service "s".', true],
    ["NOT FOUND", true],
    ["The credential store is not available: locked", false],
  ])("%s counts as nothing stored: %s", (text, expected) => {
    expect(isNotFound(text)).toBe(expected);
  });
});
