// The game windows in the real host: opened from the Games page (once each), LIVE events from the
// main window reach both, "Keep on top" reads back, and what a game window may and may not call.
import { createServer, type Server } from "node:http";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, until, type WebDriver } from "selenium-webdriver";
import { click, close, continuePastPrompt, Driver, kSoon, seedStorage } from "../../../shell/tests/window/harness";

let driver: Driver;
let session: WebDriver;
let mainHandle: string;
const handles: Record<"wheel" | "names", string> = { wheel: "", names: "" };

// A loopback server a game window must never reach.
let fake: Server;
let fakeHits = 0;

const follow = (username: string, test = false) => ({
  id: "1",
  type: "follow",
  username,
  nickname: "",
  timestamp: 1,
  test,
});

// Runs `script` in a window (its last argument is the callback of an asynchronous script).
async function inWindow<T>(handle: string, script: string, ...args: unknown[]): Promise<T> {
  await session.switchTo().window(handle);
  return session.executeAsyncScript<T>(script, ...args);
}

// Each call's outcome: {ok, value}.
const kCalls = `
  const [calls, done] = [arguments[0], arguments[arguments.length - 1]];
  Promise.all(calls.map(([cmd, args]) => window.__GANTROVE__.invoke(cmd, args).then(
    (value) => ({ ok: true, value }), (value) => ({ ok: false, value: String(value) }))))
    .then((results) => done(Object.fromEntries(calls.map(([cmd], i) => [cmd, results[i]]))));`;

const kEmit = `window.__GANTROVE__.emit("game-live-event", arguments[0]).then(() => arguments[1]());`;

// Records every storage write of the window from now on, and every text its result line shows.
const kRecordWrites = `
  const done = arguments[arguments.length - 1];
  window.__writes = [];
  const write = Storage.prototype.setItem;
  Storage.prototype.setItem = function (key, value) { window.__writes.push(key); return write.call(this, key, value); };
  window.__results = [];
  const line = document.querySelector(".game-result");
  new MutationObserver(() => window.__results.push(line.textContent)).observe(line, { childList: true, characterData: true, subtree: true });
  done();`;

const kState = `
  const done = arguments[arguments.length - 1];
  done({
    writes: window.__writes,
    results: window.__results,
    trigger: document.querySelector(".game-trigger-name")?.textContent ?? null,
    count: document.querySelector(".game-player-count")?.textContent ?? null,
  });`;

async function openFromGamesPage(kind: "wheel" | "names"): Promise<void> {
  await session.switchTo().window(mainHandle);
  await click(session, `.games-list__item:nth-child(${kind === "wheel" ? 1 : 2})`);
  await session.findElement(By.xpath('//button[normalize-space()="Open separate window"]')).click();
}

async function newHandle(known: string[]): Promise<string> {
  let found = "";
  await session.wait(async () => {
    found = (await session.getAllWindowHandles()).find((h) => !known.includes(h)) ?? "";
    return found !== "";
  }, kSoon, "no new window");
  return found;
}

beforeAll(async () => {
  fake = createServer((_request, response) => {
    fakeHits++;
    response.end("{}");
  });
  await new Promise<void>((resolve) => fake.listen(0, "127.0.0.1", resolve));
  driver = await Driver.start();
  session = await driver.open();
  await seedStorage(session, {});
  await continuePastPrompt(session);
  mainHandle = await session.getWindowHandle();
  await click(session, '.nav-item[data-view="Games"]');
});
afterAll(async () => {
  if (session) await close(session);
  driver?.stop();
  fake?.close();
});

describe("game windows in the real window", () => {
  it("opens each game once; opening one again focuses it", async () => {
    await openFromGamesPage("wheel");
    handles.wheel = await newHandle([mainHandle]);
    await openFromGamesPage("names");
    handles.names = await newHandle([mainHandle, handles.wheel]);
    for (const [kind, handle] of Object.entries(handles)) {
      await session.switchTo().window(handle);
      await session.wait(until.elementLocated(By.css(".game-window .game-result")), kSoon);
      expect(await session.executeScript("return location.search")).toBe(`?game=${kind}`);
      const title = await inWindow<Record<string, { value: string }>>(handle, kCalls, [["plugin:window|title", {}]]);
      expect(title["plugin:window|title"]!.value).toBe(kind === "wheel" ? "Gantrove · Event wheel" : "Gantrove · Name spinner");
    }
    await openFromGamesPage("wheel");
    await session.switchTo().window(handles.wheel);
    await session.wait(async () => await session.executeScript<boolean>("return document.hasFocus()"), kSoon, "the wheel is not focused");
    expect(await session.getAllWindowHandles()).toHaveLength(3);
    const labels = await inWindow<Record<string, { value: string[] }>>(mainHandle, kCalls, [["plugin:window|get_all_windows", {}]]);
    expect(labels["plugin:window|get_all_windows"]!.value.sort()).toEqual(["gantrove-game-names", "gantrove-game-wheel", "main"]);
  });

  it("a follow from the main window adds the player in both and spins only the game shown; a test event changes nothing", async () => {
    await session.switchTo().window(mainHandle);
    await click(session, '.nav-item[data-view="Home"]');
    for (const handle of Object.values(handles)) await inWindow(handle, kRecordWrites);
    await inWindow(mainHandle, kEmit, follow("tester", true));
    await inWindow(mainHandle, kEmit, follow("ann"));
    // Each window takes the events in its own time and ends its spin seconds later: wait for both
    // spins to end, then read everything the windows showed on the way.
    const ended = async (handle: string) => {
      let state: Record<string, unknown> = {};
      await session.wait(async () => {
        state = await inWindow<Record<string, unknown>>(handle, kState);
        return (state.results as string[]).some((text) => text.includes("Winner: "));
      }, kSoon, "the spin never ended");
      return state;
    };
    const wheel = await ended(handles.wheel);
    const names = await ended(handles.names);
    expect(wheel).toMatchObject({ writes: ["gantrove.game.names.v1"], trigger: "ann", count: null });
    expect((wheel.results as string[])[0]).toBe("ann triggered the game · Spinning…");
    expect((wheel.results as string[]).slice(1).every((text) => text.startsWith("ann · Winner: "))).toBe(true);
    expect(names).toEqual({
      writes: ["gantrove.game.names.v1"],
      results: ["The name spinner is choosing…", "Winner: ann · @ann"],
      trigger: null,
      count: "1 eligible players",
    });
  });

  it("Keep on top reads back", async () => {
    await session.switchTo().window(handles.wheel);
    const toggle = await session.findElement(By.css(".game-on-top"));
    await toggle.click();
    await session.wait(until.elementTextIs(toggle, "Keep on top: on"), kSoon);
    expect(await toggle.getAttribute("aria-pressed")).toBe("true");
    const state = await inWindow<Record<string, { value: boolean }>>(handles.wheel, kCalls, [["plugin:window|is_always_on_top", {}]]);
    expect(state["plugin:window|is_always_on_top"]!.value).toBe(true);
  });

  it("a game window is refused what only the main window may do, and keeps the rest", async () => {
    const loopback = `http://127.0.0.1:${(fake.address() as { port: number }).port}/`;
    const account = `${process.env.GANTROVE_SERVICE_ROOT || "https://gantrove.app"}/Gantrove/api/healthz`;
    const fetchConfig = (url: string) => ({ clientConfig: { method: "GET", url, headers: [], data: null, connectTimeout: null } });
    const refused = [
      ["plugin:opener|open_url", { url: "https://www.myinstants.com/" }],
      ["plugin:opener|open_path", { path: "/tmp" }],
      ["plugin:process|exit", { code: 3 }],
      ["plugin:updater|check", {}],
      ["plugin:webview|create_webview_window", { options: { label: "gantrove-game-x", url: "/index.html?game=wheel" } }],
      ["plugin:global-shortcut|register", { shortcut: "Ctrl+Shift+F9" }],
      ["plugin:deep-link|get_current", {}],
      ["plugin:window|set_focus", { label: "main" }],
    ] as const;
    const game = await inWindow<Record<string, { ok: boolean; value: unknown }>>(handles.wheel, kCalls, [
      ...refused,
      ["plugin:keyring|delete_secret", { service: "app.gantrove.desktop", user: "no-such-entry" }],
      ["plugin:event|emit", { event: "from-a-game", payload: null }],
      ["plugin:window|set_always_on_top", { value: false }],
      ["has_sound_asset", { id: "x" }],
    ]);
    for (const [cmd] of refused) expect(game[cmd], cmd).toEqual({ ok: false, value: `${cmd} not allowed on window "gantrove-game-wheel"` });
    expect(String(game["plugin:keyring|delete_secret"]!.value)).not.toContain("not allowed");
    expect(game["plugin:event|emit"]!.ok).toBe(true);
    expect(game["plugin:window|set_always_on_top"]!.ok).toBe(true);
    expect(game["has_sound_asset"]).toEqual({ ok: true, value: false });

    const http = await inWindow<Record<string, { ok: boolean; value: unknown }>>(handles.wheel, kCalls, [["plugin:http|fetch", fetchConfig(loopback)]]);
    expect(http["plugin:http|fetch"]!.ok).toBe(false);
    const api = await inWindow<Record<string, { ok: boolean; value: unknown }>>(handles.wheel, kCalls, [["plugin:http|fetch", fetchConfig(account)]]);
    // A host built without its HTTP plug-in knows no such command; with it, the request is made, not sent.
    if (api["plugin:http|fetch"]!.value !== "command plugin:http|fetch not found") expect(api["plugin:http|fetch"]!.ok).toBe(true);
    expect(fakeHits).toBe(0);

    const main = await inWindow<Record<string, { ok: boolean; value: unknown }>>(mainHandle, kCalls, [
      ["plugin:deep-link|get_current", {}],
      ["plugin:window|set_focus", { label: "gantrove-game-names" }],
      ["plugin:global-shortcut|is_registered", { shortcut: "Ctrl+Shift+F9" }],
    ]);
    expect(Object.values(main).every((outcome) => outcome.ok)).toBe(true);
    expect(await session.getAllWindowHandles()).toHaveLength(3); // still running, nothing more opened
  });
});
