// Signing in: the proof-key values, the start that opens the account page, and the callback link
// that completes it (or fails with the pending sign-in kept).
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeBridge } from "../../host/tests/fake-bridge";
import { kApiBase, kPagesBase, kRequestFailed } from "../api";
import { base64Url, challengeFor, makeState, makeVerifier } from "../pkce";
import { completeSignIn, kLinkExpired, kLinkUnverified, openAccountPage } from "../signin";
import { FakeAccountHost, json } from "./fake-host";

let host: FakeAccountHost;
const pending = { state: "S".repeat(43), verifier: "V".repeat(64), deviceId: "device-1" };
const link = (query: string) => `gantrove://auth/callback?${query}`;
const good = link(`code=the-code&state=${pending.state}`);

beforeEach(() => {
  host = new FakeAccountHost(kApiBase);
});
afterEach(() => FakeBridge.uninstall());

describe("proof-key values", () => {
  it("verifier 64, state 43 and challenge 43 characters of Base64url", async () => {
    const verifier = makeVerifier();
    for (const [value, length] of [[verifier, 64], [makeState(), 43], [await challengeFor(verifier), 43]] as const) {
      expect(value).toMatch(/^[A-Za-z0-9_-]+$/);
      expect(value).toHaveLength(length);
    }
    expect(makeVerifier()).not.toBe(verifier);
  });

  it("RFC 7636's example", async () => {
    expect(await challengeFor("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk")).toBe("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
  });

  it("Base64url: - and _ for + and /, no padding", () => {
    expect(base64Url(Uint8Array.from([0xfb, 0xff, 0xbf]))).toBe("-_-_");
    expect(base64Url(Uint8Array.from([1]))).toBe("AQ");
  });
});

describe("starting a sign-in", () => {
  it("keeps one device id, replaces the pending sign-in and opens the page with its keys in order", async () => {
    await openAccountPage("signin");
    const device = host.secrets.get("account-device")!;
    expect(device).toMatch(/^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    const first = JSON.parse(host.secrets.get("account-pkce")!);
    expect(Object.keys(first)).toEqual(["state", "verifier", "deviceId"]);
    await openAccountPage("signup");
    const second = JSON.parse(host.secrets.get("account-pkce")!);
    expect(host.secrets.get("account-device")).toBe(device);
    expect(second.state).not.toBe(first.state);
    const url = new URL(host.opened[1]!);
    expect(`${url.origin}${url.pathname}`).toBe(kPagesBase);
    expect([...url.searchParams]).toEqual([
      ["mode", "signup"],
      ["client", "desktop"],
      ["state", second.state],
      ["challenge", await challengeFor(second.verifier)],
      ["device_id", device],
    ]);
  });

  it("no credential store: fails with its text, nothing is opened or kept", async () => {
    host.storeFails = true;
    await expect(openAccountPage("signin")).rejects.toThrow("The credential store is not available: no Secret Service");
    expect(host.opened).toEqual([]);
    expect(host.secrets.size).toBe(0);
  });

  it("a refused page leaves the state out of the error", async () => {
    host.bridge.on("plugin:opener|open_url", ({ url }) => {
      throw `Not allowed to open url ${url}`;
    });
    const failure = await openAccountPage("signin").catch((error: Error) => error.message);
    const { state } = JSON.parse(host.secrets.get("account-pkce")!);
    expect(failure).toBe("Not allowed to open url …");
    expect(failure).not.toContain(state);
  });
});

describe("completing a sign-in", () => {
  const exchange = () => host.requests.filter((r) => r.path === "/auth/token");

  it.each([
    "https://gantrove.app/auth/callback?code=a&state=b",
    "gantrove://auth/elsewhere?code=a&state=b",
    "gantrove://other/callback?code=a&state=b",
    "not a link",
  ])("%s is not a sign-in link", async (other) => {
    host.secrets.set("account-pkce", JSON.stringify(pending));
    expect(await completeSignIn(other)).toBe(false);
    expect(host.requests).toEqual([]);
  });

  it.each([
    ["no pending sign-in", good, null, kLinkExpired],
    ["an empty code", link(`code=&state=${pending.state}`), pending, kLinkExpired],
    ["no state", link("code=the-code"), pending, kLinkExpired],
    ["another state", link("code=the-code&state=other"), pending, kLinkUnverified],
  ])("%s fails before any request, the pending sign-in kept", async (_name, url, stored, failure) => {
    if (stored) host.secrets.set("account-pkce", JSON.stringify(stored));
    await expect(completeSignIn(url)).rejects.toThrow(failure);
    expect(host.requests).toEqual([]);
    expect(host.secrets.get("account-pkce")).toBe(stored ? JSON.stringify(stored) : undefined);
  });

  it.each([
    ["the service's error", json({ error: "That code was already used." }, 400), "That code was already used."],
    ["an error that names the code", json({ error: "bad code the-code" }, 400), "bad code …"],
    ["no error text", { status: 502, body: "<html>" }, kRequestFailed],
    ["no token", json({}), kRequestFailed],
    ["an empty token", json({ access_token: "" }), kRequestFailed],
    ["a token that is not text", json({ access_token: 42 }), kRequestFailed],
  ])("%s: fails, nothing stored, the pending sign-in kept", async (_name, answer, failure) => {
    host.secrets.set("account-pkce", JSON.stringify(pending));
    host.service = () => answer;
    await expect(completeSignIn(good)).rejects.toThrow(failure);
    expect(host.secrets.has("account-session")).toBe(false);
    expect(host.secrets.get("account-pkce")).toBe(JSON.stringify(pending));
  });

  it("exchanges the code without a bearer, stores the token and forgets the pending sign-in", async () => {
    host.secrets.set("account-pkce", JSON.stringify(pending));
    host.secrets.set("account-session", "old-token");
    host.service = () => json({ access_token: "new-token" });
    expect(await completeSignIn(good)).toBe(true);
    const [request] = exchange();
    expect(request!.method).toBe("POST");
    expect(request!.body).toBe(`{"code":"the-code","state":"${pending.state}","verifier":"${pending.verifier}","device_id":"device-1"}`);
    expect(request!.headers).toEqual([["Content-Type", "application/json"]]);
    expect(host.secrets.get("account-session")).toBe("new-token");
    expect(host.secrets.has("account-pkce")).toBe(false);
    await expect(completeSignIn(good)).rejects.toThrow(kLinkExpired);
  });
});
