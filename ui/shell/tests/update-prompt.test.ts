// The update prompt against a fake updater and process plug-in.
import { beforeEach, describe, expect, it, vi } from "vitest";
import type { Update, DownloadEvent } from "../../host/updater";
import { downloadedSize, runUpdatePrompt, type UpdatePort } from "../update-prompt";
import { freshWindow, settle, text } from "./dom";
import { soon } from "./wait";

const update: Update = {
  rid: 7, version: "2.0.0", currentVersion: "1.9.12", date: "2026-01-31T12:00:00Z", body: "Faster alerts.",
  rawJson: { version: "2.0.0", notes: "Faster alerts.", pub_date: "2026-01-31T12:00:00Z" },
};

function shown() {
  const button = (id: string) => document.getElementById(id) as HTMLButtonElement;
  const action = button("update-action");
  return {
    title: text("update-title"),
    description: text("update-description"),
    error: text("update-error"),
    action: action.hidden ? null : `${action.textContent}${action.disabled ? " (disabled)" : ""}`,
    continue: !button("update-continue").hidden,
    exit: !button("update-exit").hidden,
    progress: !document.getElementById("update-progress-wrap")!.hidden,
  };
}

const click = (id: string) => document.getElementById(id)!.click();
const gate = () => document.getElementById("update-gate")!;

let port: UpdatePort & { events: DownloadEvent[]; installs: Update[] };

beforeEach(() => {
  freshWindow();
  port = {
    events: [],
    installs: [],
    check: async () => update,
    async downloadAndInstall(u, onEvent) {
      this.installs.push(u);
      for (const event of this.events) onEvent(event);
    },
    exit: async () => undefined,
    relaunch: async () => undefined,
  };
});

describe("update prompt states", () => {
  it("checks with the window locked, then hides when there is no update", async () => {
    let answer!: (u: Update | null) => void;
    port.check = () => new Promise((resolve) => (answer = resolve));
    const done = runUpdatePrompt(port);
    expect(shown()).toEqual({
      title: "Checking for updates…", description: "Please wait while Gantrove checks the website.",
      error: "", action: null, continue: false, exit: false, progress: false,
    });
    expect(document.getElementById("sidebar")!.inert).toBe(true);
    expect(document.getElementById("main-area")!.inert).toBe(true);
    answer(null);
    await done;
    expect(gate().hidden).toBe(true);
    expect(document.getElementById("main-area")!.inert).toBe(false);
  });

  it("offers an available update with its notes and focus on continue", async () => {
    await runUpdatePrompt(port);
    expect(shown()).toEqual({
      title: "Update available",
      description: "Gantrove 2.0.0 is ready. You can install it now or continue using this version.",
      error: "", action: "Update now", continue: true, exit: true, progress: false,
    });
    expect(text("update-notes")).toBe("Faster alerts.");
    expect(document.activeElement?.id).toBe("update-continue");
    click("update-continue");
    expect(gate().hidden).toBe(true);
    expect(document.getElementById("sidebar")!.inert).toBe(false);
  });

  it.each([
    [new Error("manifest unreachable"), "manifest unreachable"],
    ["plain refusal text", "plain refusal text"],
  ])("shows a failed check with the error's message (%s)", async (failure, message) => {
    port.check = () => Promise.reject(failure);
    await runUpdatePrompt(port);
    expect(shown()).toEqual({
      title: "Couldn't check for updates",
      description:
        "Looks like we hit a dead end: Gantrove couldn't find out whether an update is available. You can continue to the app or exit.",
      error: message, action: null, continue: true, exit: true, progress: false,
    });
    expect(document.activeElement?.id).toBe("update-continue");
  });

  it.each([["as text", "updates are not configured"], ["as an error", new Error("updates are not configured")]])(
    "closes without a click when the build has no update settings (%s)",
    async (_form, failure) => {
      port.check = () => Promise.reject(failure);
      await runUpdatePrompt(port);
      expect(gate().hidden).toBe(true);
      expect(document.getElementById("main-area")!.inert).toBe(false);
      expect(document.getElementById("sidebar")!.inert).toBe(false);
    },
  );

  it.each([
    ["an available update", () => Promise.resolve(update)],
    ["a failed check", () => Promise.reject(new Error("manifest unreachable"))],
  ])("focuses continue for %s once the start-up screen lets the window take input", async (_case, answer) => {
    const app = document.getElementById("app")!;
    app.setAttribute("inert", "");
    port.check = answer;
    await runUpdatePrompt(port);
    expect(document.activeElement?.id).not.toBe("update-continue");
    app.removeAttribute("inert");
    await soon(() => expect(document.activeElement?.id).toBe("update-continue"));
  });

  it("installs, then restarts; a failed restart offers to restart again", async () => {
    let finishInstall!: () => void;
    port.downloadAndInstall = () => new Promise((resolve) => (finishInstall = resolve));
    port.relaunch = () => Promise.reject(new Error("no process plug-in"));
    await runUpdatePrompt(port);
    click("update-action");
    expect(shown()).toEqual({
      title: "Installing optional update", description: "Gantrove 2.0.0 will restart when the update is installed.",
      error: "", action: "Downloading… (disabled)", continue: false, exit: false, progress: true,
    });
    finishInstall();
    await settle();
    expect(shown()).toMatchObject({ title: "Update installed", description: "Restart Gantrove to finish updating.", action: "Restart now", continue: false, exit: true });
    click("update-action");
    await settle();
    expect(text("update-error")).toBe("Restart failed: no process plug-in Close Gantrove and open it again.");
  });

  it("shows the restart label while the restart is requested", async () => {
    port.relaunch = () => new Promise(() => {});
    await runUpdatePrompt(port);
    click("update-action");
    await settle();
    expect(text("update-progress-label")).toBe("Update installed. Restarting Gantrove…");
    expect(shown().action).toBe("Downloading… (disabled)");
  });

  it("offers a retry of the same update after a failed install", async () => {
    port.downloadAndInstall = vi.fn().mockRejectedValueOnce(new Error("signature did not verify")).mockResolvedValue(undefined);
    await runUpdatePrompt(port);
    click("update-action");
    await settle();
    expect(shown()).toEqual({
      title: "Update couldn't be installed", description: "You can retry the update, continue to Gantrove, or exit the app.",
      error: "signature did not verify", action: "Retry update", continue: true, exit: true, progress: false,
    });
    expect(document.activeElement?.id).toBe("update-continue");
    click("update-action");
    await settle();
    expect(port.downloadAndInstall).toHaveBeenCalledTimes(2);
    expect(vi.mocked(port.downloadAndInstall).mock.calls[1]![0]).toBe(update);
  });

  it("exits with code 0 and shows why when it cannot", async () => {
    const exit = vi.fn().mockRejectedValue("exit refused");
    port.exit = exit;
    await runUpdatePrompt(port);
    click("update-exit");
    await settle();
    expect(exit).toHaveBeenCalledWith(0);
    expect(text("update-error")).toBe("exit refused");
    expect(gate().hidden).toBe(false);
  });
});

describe("download progress", () => {
  const bar = () => document.getElementById("update-progress") as HTMLProgressElement;
  const label = () => text("update-progress-label");

  async function install(events: DownloadEvent[]) {
    port.events = events;
    port.relaunch = () => new Promise(() => {}); // keep the progress on screen
    let seen: string[] = [];
    const report = port.downloadAndInstall.bind(port);
    port.downloadAndInstall = (u, onEvent) => report(u, (event) => {
      onEvent(event);
      seen.push(`${label()}|${bar().getAttribute("value")}`);
    });
    await runUpdatePrompt(port);
    click("update-action");
    await settle();
    return seen;
  }

  it("counts a download of unknown size in KB and MB with an indeterminate bar", async () => {
    const seen = await install([
      { event: "Started", data: {} },
      { event: "Progress", data: { chunkLength: 10 } },
      { event: "Progress", data: { chunkLength: 524_288 - 10 } },
      { event: "Progress", data: { chunkLength: 1_048_576 } },
      { event: "Finished" },
    ]);
    expect(seen).toEqual([
      "Downloading update…|null",
      "Downloaded 1 KB|null",
      "Downloaded 512 KB|null",
      "Downloaded 1.5 MB|null",
      "Download complete. Installing…|100",
    ]);
  });

  it("shows percent of a known size, never above 100", async () => {
    const seen = await install([
      { event: "Started", data: { contentLength: 1000 } },
      { event: "Progress", data: { chunkLength: 333 } },
      { event: "Progress", data: { chunkLength: 900 } },
    ]);
    expect(seen).toEqual(["Downloading update… 0%|0", "Downloading update… 33%|33", "Downloading update… 100%|100"]);
  });

  it.each([
    [10, "1 KB"], [1535, "1 KB"], [1536, "2 KB"], [524_288, "512 KB"], [1_048_575, "1024 KB"], [1_048_576, "1.0 MB"], [1_572_864, "1.5 MB"],
  ])("%i bytes read as %s", (bytes, size) => {
    expect(downloadedSize(bytes)).toBe(size);
  });
});
