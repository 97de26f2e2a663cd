// The account API: the bearer rule, answers and failures, the 30 s deadline, the "sign in" rule
// of "/me", the refresh with presence, the account button, and the plain-browser mode.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBridge } from "../../host/tests/fake-bridge";
import { freshWindow, settle, text } from "../../shell/tests/dom";
import {
  account,
  checkAccountService,
  deleteAccount,
  fetchAccountDeviceId,
  fetchAccountProfile,
  fetchAccountUser,
  initials,
  listLinkedDevices,
  presenceForLiveChange,
  refreshAccount,
  saveAccountProfile,
  sendPresence,
  signOutAccount,
  unlinkDevice,
  updateAccountShortcut,
  type AccountUser,
} from "../account";
import { accountRequest, kApiBase, kPagesBase, kRequestFailed, kTimedOut } from "../api";
import { openAccountPage } from "../signin";
import { FakeAccountHost, json } from "./fake-host";

let host: FakeAccountHost;
const user = (over: Partial<AccountUser> = {}): AccountUser => ({
  id: "u1",
  email: "ann@example.com",
  display_name: "Ann Lee",
  created_at: 1_700_000_000,
  tiktok_username: "",
  ...over,
});

beforeEach(() => {
  freshWindow();
  host = new FakeAccountHost(kApiBase);
  host.secrets.set("account-session", "tok-123");
  account.user = null;
  account.syncedName = "";
  account.live = { state: "disconnected", username: "", message: "Not connected" };
});
afterEach(() => {
  vi.useRealTimers();
  FakeBridge.uninstall();
});

describe("requests", () => {
  it("every path but /healthz and /auth/token carries the session; bodies are compact JSON in order", async () => {
    host.service = (r) => (r.path === "/me" ? json({ user: user(), device_id: "d1" }) : json({}));
    await checkAccountService();
    await accountRequest("POST", "/auth/token", { code: "c" });
    await fetchAccountUser();
    await fetchAccountDeviceId();
    await fetchAccountProfile();
    await saveAccountProfile("Ann", "ann.live");
    await listLinkedDevices();
    await unlinkDevice("phone/1 é");
    await sendPresence(true);
    await signOutAccount();
    await deleteAccount();
    expect(host.requests.map((r) => [`${r.method} ${r.path}`, host.bearer(r) ?? "none", r.body])).toEqual([
      ["GET /healthz", "none", null],
      ["POST /auth/token", "none", '{"code":"c"}'],
      ["GET /me", "Bearer tok-123", null],
      ["GET /me", "Bearer tok-123", null],
      ["GET /profile", "Bearer tok-123", null],
      ["POST /profile", "Bearer tok-123", '{"display_name":"Ann","tiktok_username":"ann.live"}'],
      ["GET /devices", "Bearer tok-123", null],
      ["DELETE /devices/phone%2F1%20%C3%A9", "Bearer tok-123", null],
      ["POST /presence", "Bearer tok-123", '{"tiktok_connected":true}'],
      ["POST /logout", "Bearer tok-123", "{}"],
      ["DELETE /account", "Bearer tok-123", null],
    ]);
    expect(host.requests[5]!.headers).toContainEqual(["Content-Type", "application/json"]);
    host.secrets.delete("account-session");
    await fetchAccountProfile();
    expect(host.bearer(host.requests.at(-1)!)).toBeUndefined();
  });

  it.each([
    ["an error text", json({ error: "Slow down." }, 429), "Slow down."],
    ["no error text", json({ error: 5 }, 500), kRequestFailed],
    ["an unreadable body", { status: 503, body: "Service Unavailable" }, kRequestFailed],
  ])("a failed answer with %s", async (_name, answer, failure) => {
    host.service = () => answer;
    await expect(fetchAccountProfile()).rejects.toThrow(failure);
  });

  it("an unreadable success counts as an empty answer; a transport failure keeps its text", async () => {
    host.service = () => ({ status: 200, body: "[1,2" });
    expect(await fetchAccountProfile()).toEqual({ display_name: "", tiktok_username: "" });
    host.service = () => Promise.reject("Could not resolve host: gantrove.app");
    await expect(checkAccountService()).rejects.toBe("Could not resolve host: gantrove.app");
  });

  it("a service that does not answer in 30 s: the request is cancelled and says so", async () => {
    vi.useFakeTimers();
    host.service = () => new Promise(() => {});
    const outcome = checkAccountService().catch((error: Error) => error.message);
    await vi.advanceTimersByTimeAsync(29_999);
    expect(host.cancelled).toEqual([]);
    await vi.advanceTimersByTimeAsync(1);
    expect(await outcome).toBe(kTimedOut);
    expect(host.cancelled).toEqual([1]);
  });
});

describe("reading the user", () => {
  it("without a session no request is made", async () => {
    host.secrets.clear();
    expect(await fetchAccountUser()).toBeNull();
    expect(host.requests).toEqual([]);
  });

  it.each([
    ["Please sign in again.", true],
    ["SIGN IN required", true],
    ["Signing in is paused.", false],
  ])("a /me failure %j removes the session: %s", async (error, removed) => {
    host.service = () => json({ error }, 401);
    if (removed) expect(await fetchAccountUser()).toBeNull();
    else await expect(fetchAccountUser()).rejects.toThrow(error);
    expect(host.secrets.has("account-session")).toBe(!removed);
  });
});

describe("the account button and the refresh", () => {
  it.each([
    [{ display_name: "ann marie lee" }, "AM"],
    [{ display_name: "  Zoë  " }, "Z"],
    [{ display_name: "", email: "bob@example.com" }, "B"],
    [{ display_name: "", email: "" }, "G"], // "GV" is one word
    [{ display_name: "😀 smile" }, "😀S"],
  ])("initials of %j: %s", (fields, expected) => {
    expect(initials(user(fields))).toBe(expected);
  });

  const shortcut = () => [text("account-shortcut-name"), text("account-shortcut-email"), text("account-shortcut-avatar")];

  it("shows the user, its synced TikTok name, or the fallback line", () => {
    updateAccountShortcut(user());
    expect(shortcut()).toEqual(["Ann Lee", "ann@example.com", "AL"]);
    account.syncedName = "ann.live";
    updateAccountShortcut(user({ display_name: "", email: "" }), "Account unavailable");
    expect(shortcut()).toEqual(["Gantrove account", "@ann.live", "G"]);
    updateAccountShortcut(null, "Account unavailable");
    expect(shortcut()).toEqual(["Account", "Account unavailable", "♙"]);
  });

  it("a refresh that finds a user shows it and sends presence; a failed one changes nothing", async () => {
    account.live = { state: "connected", username: "ann.live", message: "" };
    host.service = (r) => (r.path === "/me" ? json({ user: user({ tiktok_username: "ann.live" }) }) : json({}));
    await refreshAccount();
    await settle();
    expect(account.user?.id).toBe("u1");
    expect(shortcut()).toEqual(["Ann Lee", "@ann.live", "AL"]);
    expect(host.requests.at(-1)!.body).toBe('{"tiktok_connected":true}');
    host.service = () => json({ error: "Maintenance." }, 503);
    await expect(refreshAccount()).rejects.toThrow("Maintenance.");
    expect(account.user?.id).toBe("u1");
  });

  it("presence on a LIVE change only while a user is signed in; its failure is silent", async () => {
    await presenceForLiveChange(true);
    expect(host.requests).toEqual([]);
    account.user = user();
    host.service = () => json({ error: "nope" }, 500);
    await expect(presenceForLiveChange(false)).resolves.toBeUndefined();
    expect(host.paths()).toEqual(["POST /presence"]);
  });
});

describe("in a plain browser", () => {
  it("uses the browser's fetch with its cookies, never a bearer or the credential store, and no presence", async () => {
    FakeBridge.uninstall();
    const fetch = vi.fn(async () => new Response(JSON.stringify({ user: user() }), { status: 200 }));
    vi.stubGlobal("fetch", fetch);
    expect((await fetchAccountUser())?.email).toBe("ann@example.com");
    await sendPresence(true);
    expect(fetch).toHaveBeenCalledTimes(1);
    const [url, init] = fetch.mock.calls[0] as unknown as [string, RequestInit];
    expect(url).toBe(`${kApiBase}/me`);
    expect(init).toMatchObject({ method: "GET", credentials: "include", cache: "no-store", headers: [] });
    const assign = vi.fn();
    vi.stubGlobal("location", { ...window.location, assign });
    await openAccountPage("signup");
    expect(assign).toHaveBeenCalledWith(`${kPagesBase}?mode=signup`);
    expect(host.bridge.calls).toEqual([]);
  });
});
