// Later launches and sign-in links in the main window, with a fake host queue and account.
import { beforeEach, describe, expect, it, vi } from "vitest";
import { provide } from "../registry";
import { isSignInCallback, SecondLaunch, type LaunchPort } from "../second-launch";
import { answerDialog, freshWindow, openDialog, settle, text } from "./dom";

const CALLBACK = "gantrove://auth/callback?code=abc&state=xyz";
const PROGRAM = "/usr/bin/gantrove";

interface FakeHost extends LaunchPort {
  queue: string[][][];
  secondInstance?: () => void;
  openUrl?: (urls: string[]) => void;
  current: string[];
}

let host: FakeHost;
let signIns: string[];
let refreshes: number;

beforeEach(() => {
  freshWindow();
  signIns = [];
  refreshes = 0;
  provide("account", {
    completeSignIn: async (url) => (signIns.push(url), isSignInCallback(url)),
    refreshAccount: async () => void refreshes++,
  });
  host = {
    queue: [],
    current: [],
    takeSecondInstanceArguments: async () => host.queue.shift() ?? [],
    onSecondInstance: async (handler) => (host.secondInstance = handler),
    onOpenUrl: async (handler) => (host.openUrl = handler),
    getCurrent: async () => host.current,
    relaunch: vi.fn(async () => undefined),
  };
});

const dialogs = () => document.querySelectorAll("dialog.app-dialog").length;

describe("draining later launches", () => {
  it.each([
    ["only the program path", [[PROGRAM]], true, []],
    ["a file path", [[PROGRAM, "/home/me/show.quibprofile"]], true, []],
    ["a sign-in callback", [[PROGRAM, CALLBACK]], false, [CALLBACK]],
    ["another auth path", [[PROGRAM, "gantrove://auth/other?code=1"]], true, []],
    ["two launches, one with a callback", [[PROGRAM, CALLBACK], [PROGRAM]], true, [CALLBACK]],
  ])("%s", async (_, launches, dialog, handled) => {
    host.queue.push(launches);
    const drained = new SecondLaunch(host).drain();
    await settle(10);
    expect(dialogs()).toBe(dialog ? 1 : 0);
    expect(signIns).toEqual(handled);
    if (dialog) {
      expect(openDialog()!.querySelector("h2")!.textContent).toBe("Gantrove is already open");
      answerDialog("cancel");
    }
    await drained;
    expect(host.relaunch).not.toHaveBeenCalled();
  });

  it("handles a callback once although it also arrives as a deep link, then shows the account", async () => {
    const launch = new SecondLaunch(host);
    await launch.start();
    host.queue.push([[PROGRAM, CALLBACK]]);
    host.secondInstance!();
    host.openUrl!([CALLBACK]);
    await settle(20);
    expect(signIns).toEqual([CALLBACK]);
    expect(refreshes).toBe(2); // once at start-up, once after the sign-in
    expect(text("crumb")).toBe("Settings");
  });

  it("overlapping drains show one dialog; restarting is offered by it", async () => {
    const launch = new SecondLaunch(host);
    host.queue.push([[PROGRAM]], [[PROGRAM]]);
    const first = launch.drain();
    const second = launch.drain();
    await settle(10);
    expect(dialogs()).toBe(1);
    answerDialog("confirm");
    await Promise.all([first, second]);
    expect(host.relaunch).toHaveBeenCalledTimes(1);
    expect(dialogs()).toBe(0);
  });

  it("a failing drain after a later launch shows a toast", async () => {
    await new SecondLaunch(host).start();
    host.takeSecondInstanceArguments = () => Promise.reject("queue unavailable");
    host.secondInstance!();
    await settle(10);
    expect(text("toast")).toBe("The second Gantrove launch could not be handled.");
  });

  it("a rejected sign-in link shows its message, or a fallback, and is not retried", async () => {
    const launch = new SecondLaunch(host);
    let failure: unknown = new Error("The sign-in link has expired.");
    provide("account", { completeSignIn: async () => Promise.reject(failure), refreshAccount: async () => undefined });
    await launch.handleUrl(CALLBACK);
    expect(text("toast")).toBe("The sign-in link has expired.");
    failure = new Error("");
    await launch.handleUrl(`${CALLBACK}2`);
    expect(text("toast")).toBe("This account link could not be opened.");
    await launch.handleUrl(CALLBACK);
    expect(text("toast")).toBe("This account link could not be opened.");
  });
});

describe("start-up", () => {
  it("passes the current deep links on and refreshes the account", async () => {
    host.current = [CALLBACK];
    await new SecondLaunch(host).start();
    expect(signIns).toEqual([CALLBACK]);
    expect(text("account-shortcut-email")).toBe("Sign in");
  });

  it("marks the account unavailable when a step fails and skips the rest", async () => {
    host.getCurrent = () => Promise.reject("unknown command plugin:deep-link|get_current");
    await new SecondLaunch(host).start();
    expect(text("account-shortcut-email")).toBe("Account unavailable");
    expect(refreshes).toBe(0);
  });
});
