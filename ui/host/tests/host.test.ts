// The host gateway and the plug-in modules over a fake bridge.
import { afterEach, describe, expect, it } from "vitest";
import { errorMessage, inHost, invoke, listen } from "../bridge";
import { getCurrent } from "../deep-link";
import { downloadAndInstall, type DownloadEvent } from "../updater";
import { FakeBridge } from "./fake-bridge";

afterEach(() => FakeBridge.uninstall());

describe("host gateway", () => {
  it("outside the host nothing is called and calls are refused", async () => {
    expect(inHost()).toBe(false);
    await expect(invoke("plugin:app|version")).rejects.toThrow("This needs the Gantrove desktop app.");
  });

  it.each([
    [new Error("boom"), "boom"],
    ["refused by the host", "refused by the host"],
    [{ code: 3 }, "[object Object]"],
    [undefined, "undefined"],
  ])("errorMessage(%j) is %j", (error, message) => {
    expect(errorMessage(error)).toBe(message);
  });

  it("listen answers a function that ends the subscription once", async () => {
    const bridge = new FakeBridge().install();
    const seen: unknown[] = [];
    const stop = await listen<number>("live-status", (payload) => seen.push(payload));
    bridge.deliver("live-status", 1);
    stop();
    stop();
    bridge.deliver("live-status", 2);
    expect(seen).toEqual([1]);
    expect(bridge.listening("live-status")).toBe(0);
  });

  it("deep links: none when the host answers null", async () => {
    new FakeBridge().on("plugin:deep-link|get_current", () => null).install();
    expect(await getCurrent()).toEqual([]);
  });

  it("an install hears only its own update's progress events and stops listening afterwards", async () => {
    const bridge = new FakeBridge().install();
    bridge.on("plugin:updater|download_and_install", () => {
      bridge.deliver("updater://download", { rid: 4, event: "Started", data: { contentLength: 5 } });
      bridge.deliver("updater://download", { rid: 3, event: "Progress", data: { chunkLength: 9 } });
      bridge.deliver("updater://download", { rid: 4, event: "Progress", data: { chunkLength: 5 } });
      bridge.deliver("updater://download", { rid: 4, event: "Finished" });
      return null;
    });
    const seen: DownloadEvent[] = [];
    const update = { rid: 4, version: "2.0.0", currentVersion: "1.9.12", date: null, body: "", rawJson: {} };
    await downloadAndInstall(update, (e) => seen.push(e));
    expect(seen).toEqual([
      { event: "Started", data: { contentLength: 5 } },
      { event: "Progress", data: { chunkLength: 5 } },
      { event: "Finished" },
    ]);
    expect(bridge.calls.find((c) => c.cmd === "plugin:updater|download_and_install")!.args).toEqual({ rid: 4 });
    expect(bridge.listening("updater://download")).toBe(0);
  });

  it("a refused install stops listening too", async () => {
    const bridge = new FakeBridge().on("plugin:updater|download_and_install", () => Promise.reject("the signature did not verify")).install();
    const update = { rid: 1, version: "2.0.0", currentVersion: "1.9.12", date: null, body: "", rawJson: {} };
    await expect(downloadAndInstall(update, () => {})).rejects.toBe("the signature did not verify");
    expect(bridge.listening("updater://download")).toBe(0);
  });
});
