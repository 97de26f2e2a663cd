// Start-up order in every kind of window, with a recording step in every slot and fake plug-ins.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FakeBridge } from "../../host/tests/fake-bridge";
import type { StartPorts } from "../startup";

let log: string[];

function fakePorts(): StartPorts {
  return {
    launch: {
      takeSecondInstanceArguments: async () => [],
      onSecondInstance: async () => log.push("second-launch"),
      onOpenUrl: async () => undefined,
      getCurrent: async () => [],
      relaunch: async () => undefined,
    },
    update: {
      check: async () => (log.push("update-check"), null),
      downloadAndInstall: async () => undefined,
      exit: async () => undefined,
      relaunch: async () => undefined,
    },
  };
}

async function start(search: string, options: { host?: boolean; gameView?: () => Promise<void> } = {}) {
  vi.resetModules();
  window.history.replaceState(null, "", `/index.html${search}`);
  document.body.innerHTML = '<div id="app"></div>';
  if (options.host ?? true) new FakeBridge().on("plugin:app|version", () => "2.0.0").install();
  const registry = await import("../registry");
  for (const slots of [registry.scriptLoad, registry.mainStart])
    for (const name of slots.order)
      if (name !== "second-launch") slots.add(name as never, () => log.push(name)); // the shell's own step
  registry.speechPreload.add("speech", () => log.push("speech-preload"));
  registry.registerView("Home", () => void log.push("home"));
  if (options.gameView) registry.provide("game-view", async () => {
    log.push("game");
    await options.gameView!();
  });
  window.addEventListener("gantrove:ready", () => log.push("ready"), { once: true });
  const { startShell } = await import("../startup");
  startShell(fakePorts());
  await Promise.resolve();
  return registry;
}

beforeEach(() => {
  log = [];
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
  vi.stubGlobal("requestIdleCallback", undefined);
});
afterEach(() => {
  vi.useRealTimers();
  FakeBridge.uninstall();
});

describe("start-up order", () => {
  it("main window: script-load steps, main steps, ready, then the update check; speech later", async () => {
    const { scriptLoad, mainStart } = await start("");
    expect(log).toEqual([...scriptLoad.order, "home", ...mainStart.order, "ready", "update-check"]);
    vi.advanceTimersByTime(1499);
    expect(log).not.toContain("speech-preload");
    vi.advanceTimersByTime(1);
    expect(log.at(-1)).toBe("speech-preload");
    expect(document.getElementById("app-version")!.textContent).toBe("2.0.0");
  });

  it("outside the host: no host call, no prompt, and still ready", async () => {
    const { scriptLoad, mainStart } = await start("", { host: false });
    const expectedMain = mainStart.order.filter((name) => name !== "second-launch");
    expect(log).toEqual([...scriptLoad.order, "home", ...expectedMain, "ready"]);
    expect(document.getElementById("update-gate")!.hidden).toBe(true);
    expect(document.getElementById("app-version")!.textContent).toBe(__GANTROVE_BUILD__.version);
  });

  it.each([
    ["?game=wheel", "a failing wheel", async () => Promise.reject(new Error("no canvas"))],
    ["?game=names", "a working name spinner", async () => undefined],
  ])("%s with %s: only the game, then ready", async (search, _, gameView) => {
    const { scriptLoad } = await start(search, { gameView });
    await vi.runAllTimersAsync();
    expect(log).toEqual([...scriptLoad.order, "game", "ready"]);
    expect(document.body.classList.contains("standalone-game-window")).toBe(true);
  });

  it.each([
    ["?game=x", false],
    ["?game=", true],
  ])("%s starts the main window, with the update prompt: %s", async (search, prompted) => {
    await start(search);
    expect(log).toContain("home");
    expect(log.includes("update-check")).toBe(prompted);
  });
});
