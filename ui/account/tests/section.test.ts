// The account section of the Settings page over the fake host: its panels, the TikTok user name
// synced both ways, devices, sign-out with the service down, deletion, and a section left behind.
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { FakeBridge } from "../../host/tests/fake-bridge";
import { useStorage } from "../../settings/storage";
import { QuotaStorage } from "../../settings/tests/quota-storage";
import { loadProfileStore } from "../../settings/store";
import { loadUsername, saveUsername, username } from "../../settings/username";
import { renderView } from "../../shell/navigation";
import { usernameSaved } from "../../shell/registry";
import { answerDialog, freshWindow, settle, text } from "../../shell/tests/dom";
import { soon } from "../../shell/tests/wait";
import "../../shell/register";
import "../register";
import { account } from "../account";
import { kApiBase } from "../api";
import { showLiveStatus } from "../section";
import { FakeAccountHost, json, type SeenRequest } from "./fake-host";

let host: FakeAccountHost;
let likesRefreshed: number;
const me = { user: { id: "u-7", email: "ann@example.com", display_name: "Ann", created_at: 1_700_000_000, tiktok_username: "" }, device_id: "this-pc" };
const devices = { devices: [{ id: "this-pc", label: "<b>Studio PC</b>", last_seen: 1 }, { id: "phone 1", label: "Phone", last_seen: 1_700_000_000 }] };
let profile: { display_name: string; tiktok_username: string };

function service(r: SeenRequest) {
  if (r.path === "/me") return json(me);
  if (r.path === "/profile" && r.method === "GET") return json({ profile });
  if (r.path === "/devices") return json(devices);
  return json({});
}

const section = () => document.getElementById("settings-account-content")!;
const sectionText = () => section().textContent!.replace(/\s+/g, " ").trim();
const button = (label: string) => [...section().querySelectorAll<HTMLButtonElement>("button")].find((b) => b.textContent!.trim() === label)!;

// Digests and timers settle outside the microtask queue, on their own time.
async function until(check: () => boolean): Promise<void> {
  await soon(() => expect(check()).toBe(true));
}

async function openSettings(): Promise<void> {
  renderView("Settings");
  expect(sectionText()).toBe("Loading account…");
  await until(() => !sectionText().startsWith("Loading account…"));
}

beforeEach(() => {
  useStorage(new QuotaStorage());
  loadProfileStore();
  loadUsername();
  freshWindow();
  host = new FakeAccountHost(kApiBase);
  host.service = service;
  host.secrets.set("account-session", "tok");
  profile = { display_name: "Ann from the profile", tiktok_username: "" };
  account.user = null;
  likesRefreshed = 0;
  usernameSaved.clear();
  usernameSaved.add("likes", () => likesRefreshed++);
});
afterEach(() => {
  FakeBridge.uninstall();
  useStorage(undefined);
});

describe("the account section", () => {
  it("an unreachable service: the reason, cut to 180 characters, and Try again", async () => {
    host.service = () => Promise.reject("x".repeat(200));
    await openSettings();
    expect(sectionText()).toBe(
      `ACCOUNT SERVICE Couldn’t reach Gantrove accounts The account request failed: ${"x".repeat(180)}. Check your connection and try again. Try again`,
    );
    host.service = service;
    host.secrets.clear();
    button("Try again").click();
    await until(() => sectionText().includes("Sign in through your browser"));
  });

  it("signed out: the sign-in view opens the account page; a failure is a toast", async () => {
    host.secrets.clear();
    await openSettings();
    expect(host.paths()).toEqual(["GET /healthz"]);
    button("Create account").click();
    await until(() => host.opened.length === 1);
    expect(new URL(host.opened[0]!).searchParams.get("mode")).toBe("signup");
    host.storeFails = true;
    button("Sign in").click();
    await until(() => text("toast") === "The credential store is not available: no Secret Service");
  });

  it("a profile with a TikTok name overwrites the username setting and refreshes the likes total", async () => {
    saveUsername("old.name");
    profile.tiktok_username = "ann.live";
    await openSettings();
    expect(username()).toBe("ann.live");
    expect(likesRefreshed).toBe(1);
    expect(text("account-shortcut-name")).toBe("Ann from the profile");
    expect(text("account-shortcut-email")).toBe("@ann.live");
    expect(account.user?.id).toBe("u-7");
    const details = [...section().querySelectorAll(".account-details div")].map((row) => [row.querySelector("dt")!.textContent, row.querySelector("dd")!.textContent]);
    expect(details).toEqual([["Email", "ann@example.com"], ["Account created", new Date(1_700_000_000_000).toLocaleDateString()], ["User ID", "u-7"]]);
  });

  it("a profile without one gets the username setting saved to the account", async () => {
    saveUsername("streamer1");
    await openSettings();
    expect(host.requests.find((r) => r.method === "POST")!.body).toBe('{"display_name":"Ann from the profile","tiktok_username":"streamer1"}');
    expect(text("account-shortcut-email")).toBe("@streamer1");
    expect(section().querySelector<HTMLInputElement>('[name="tiktok_username"]')!.value).toBe("streamer1");
  });

  it("devices: this one marked current without Remove; removing another redraws", async () => {
    await openSettings();
    const rows = [...section().querySelectorAll(".account-device")].map((row) => row.textContent!.replace(/\s+/g, " ").trim());
    expect(rows[0]).toBe("▣ <b>Studio PC</b> This device CURRENT");
    expect(rows[1]).toMatch(/^▣ Phone Last active .+ Remove$/);
    button("Remove").click();
    await until(() => text("toast") === "Device unlinked.");
    expect(host.paths()).toContain("DELETE /devices/phone%201");
    await until(() => host.paths().filter((p) => p === "GET /healthz").length === 2);
  });

  it("saving the profile: trimmed, one @ removed, stored and synced", async () => {
    await openSettings();
    section().querySelector<HTMLInputElement>('[name="display_name"]')!.value = "  Ann B  ";
    section().querySelector<HTMLInputElement>('[name="tiktok_username"]')!.value = " @ann ";
    section().querySelector("form")!.requestSubmit();
    await until(() => text("toast") === "Account profile saved and synced.");
    expect(host.requests.at(-1)!.body).toBe('{"display_name":"Ann B","tiktok_username":"ann"}');
    expect(username()).toBe("ann");
    expect(likesRefreshed).toBe(1);
    expect([text("account-shortcut-name"), text("account-shortcut-email")]).toEqual(["Ann B", "@ann"]);
  });

  it("the LIVE line follows the status while shown", async () => {
    await openSettings();
    const line = () => section().querySelector(".account-live-line")!.textContent;
    expect(line()).toBe("Not connected to a LIVE");
    expect(button("Connect LIVE")).toBeDefined();
    showLiveStatus({ state: "reconnecting", username: "ann", message: "" });
    expect(line()).toBe("Connecting to LIVE…");
    showLiveStatus({ state: "error", username: "ann", message: "Could not connect: user not found" });
    expect(line()).toBe("Could not connect: user not found");
    showLiveStatus({ state: "connected", username: "ann", message: "" });
    expect(line()).toBe("Connected to @ann");
    showLiveStatus({ state: "disconnected", username: "", message: "Not connected" });
  });

  it("signing out with the service down removes the token, says so and leaves the view", async () => {
    await openSettings();
    const before = sectionText();
    host.service = () => Promise.reject("Could not connect to server");
    button("Sign out").click();
    await until(() => text("toast") === "Could not connect to server");
    expect(host.secrets.has("account-session")).toBe(false);
    expect(sectionText()).toBe(before);
  });

  it("deleting asks first; once deleted the token goes and the sign-in view shows", async () => {
    await openSettings();
    button("Delete account").click();
    answerDialog("cancel");
    await settle();
    expect(host.paths()).not.toContain("DELETE /account");
    button("Delete account").click();
    expect(document.querySelector("dialog h2")!.textContent).toBe("Permanently delete account?");
    answerDialog("confirm");
    await until(() => text("toast") === "Gantrove account deleted.");
    expect(host.secrets.has("account-session")).toBe(false);
    expect(text("account-shortcut-name")).toBe("Account");
    await until(() => sectionText().includes("Sign in through your browser"));
  });

  it("run again while an earlier run waits: the earlier one draws nothing", async () => {
    host.service = () => Promise.reject("offline");
    await openSettings();
    const pending: ((ok: boolean) => void)[] = [];
    host.service = (r) =>
      r.path === "/healthz" ? new Promise((resolve, reject) => pending.push((ok) => (ok ? resolve(json({})) : reject("late failure")))) : service(r);
    const retry = button("Try again");
    retry.click();
    retry.click();
    await until(() => pending.length === 2);
    host.secrets.clear();
    pending[1]!(true);
    await until(() => sectionText().includes("Sign in through your browser"));
    pending[0]!(false);
    await settle(20);
    expect(sectionText()).toContain("Sign in through your browser");
    expect(sectionText()).not.toContain("late failure");
  });

  it("a section left during a wait draws nothing", async () => {
    let answer!: () => void;
    host.service = (r) => (r.path === "/healthz" ? new Promise((resolve) => (answer = () => resolve(json({})))) : service(r));
    renderView("Settings");
    await until(() => answer !== undefined);
    const stale = section();
    renderView("Home");
    answer();
    await settle(20);
    expect(stale.textContent!.trim()).toBe("Loading account…");
    expect(host.paths()).toEqual(["GET /healthz"]);
  });
});
