// Navigation, the render generation, leave hooks and the search box's rules.
import { html } from "lit-html";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  currentGeneration,
  drawIfCurrent,
  navigate,
  renderView,
  setLeaveGuard,
  handleDocumentClick,
} from "../navigation";
import { onNavigateAway, onRenderElsewhere, registerView } from "../registry";
import { searchTarget } from "../views";
import { answerDialog, freshWindow, settle, text } from "./dom";
import { confirmDialog } from "../dialog";
import { FakeBridge } from "../../host/tests/fake-bridge";

const active = () => [...document.querySelectorAll<HTMLElement>(".nav-item.active")].map((b) => b.dataset.view);
const pageText = () => document.getElementById("page")!.textContent!.replace(/\s+/g, " ").trim();

beforeEach(() => {
  freshWindow();
  registerView("Overlays", () => html`<p>overlay editor</p>`);
  document.addEventListener("click", handleDocumentClick);
});
afterEach(() => {
  setLeaveGuard(undefined);
  document.removeEventListener("click", handleDocumentClick);
});

describe("navigate", () => {
  it.each([
    ["Overview", "Home", "Home"],
    ["Events", "TikTok LIVE", "TikTok LIVE"],
    ["Account", "Settings", "Settings"],
    ["Actions and automation", "Actions and automation", "Actions"],
  ])("%s marks %s and shows the breadcrumb %s", async (name, marked, crumb) => {
    await navigate(name);
    expect(active()).toEqual([marked]);
    expect(text("crumb")).toBe(crumb);
  });

  it("draws a view that is not in this build as its heading and one line", async () => {
    await navigate("Lighting");
    expect(pageText()).toContain("Lighting is not in this build of Gantrove yet.");
    expect(pageText()).toContain("Lighting is coming soon.");
  });

  it("asks the leave guard first; cancelling keeps the editor", async () => {
    await navigate("Overlays");
    setLeaveGuard(() => confirmDialog("Discard your unsaved overlay changes?"));
    const leaving = navigate("Games");
    await settle();
    answerDialog("cancel");
    await leaving;
    expect(active()).toEqual(["Overlays"]);
    expect(pageText()).toBe("overlay editor");
    const leavingAgain = navigate("Games");
    await settle();
    answerDialog("confirm");
    await leavingAgain;
    expect(active()).toEqual(["Games"]);
    await navigate("Home"); // the guard was removed by the navigation it let through
    expect(active()).toEqual(["Home"]);
  });

  it("runs a view's leave hook only when another view is asked for", async () => {
    const stopSpeech = vi.fn();
    onNavigateAway("Text to speech", stopSpeech);
    await navigate("Text to speech");
    await navigate("Text to speech");
    expect(stopSpeech).not.toHaveBeenCalled();
    await navigate("Home");
    expect(stopSpeech).toHaveBeenCalledTimes(1);
  });

  it("releases a view's resources on every render of another view", () => {
    const release = vi.fn();
    onRenderElsewhere("Screens", release);
    renderView("Screens");
    expect(release).not.toHaveBeenCalled();
    renderView("Home");
    renderView("Games");
    expect(release).toHaveBeenCalledTimes(2);
  });

  it("draws late page work only for the current render", () => {
    renderView("Games");
    const stale = currentGeneration();
    renderView("Overlays");
    expect(drawIfCurrent(stale, html`<p>late games</p>`)).toBe(false);
    expect(pageText()).toBe("overlay editor");
    expect(drawIfCurrent(currentGeneration(), html`<p>fresh</p>`)).toBe(true);
    expect(pageText()).toBe("fresh");
  });

  it("navigates from any element with data-view, an empty one meaning Overview", async () => {
    document.querySelector<HTMLElement>('.nav-item[data-view="Games"]')!.click();
    await settle();
    expect(active()).toEqual(["Games"]);
    document.querySelector<HTMLElement>(".brand")!.click();
    await settle();
    expect(active()).toEqual(["Home"]);
  });
});

describe("outside links", () => {
  afterEach(() => FakeBridge.uninstall());

  it("opens a social link through the host and tells when it cannot", async () => {
    const bridge = new FakeBridge().on("plugin:opener|open_url", () => Promise.reject("Not allowed to open url")).install();
    document.getElementById("page")!.innerHTML = '<a href="https://community.gantrove.test/" data-open-social><b>Community</b></a>';
    document.querySelector("b")!.click();
    await settle();
    expect(bridge.calls.at(-1)).toEqual({ cmd: "plugin:opener|open_url", args: { url: "https://community.gantrove.test/" } });
    expect(text("toast")).toBe("Could not open social link.");
  });

  it("opens it in a new window without opener outside the host", () => {
    const open = vi.spyOn(window, "open").mockReturnValue(null);
    document.getElementById("page")!.innerHTML = '<a href="https://community.gantrove.test/" data-open-social>Community</a>';
    document.querySelector<HTMLElement>("#page a")!.click();
    expect(open).toHaveBeenCalledWith("https://community.gantrove.test/", "_blank", "noopener,noreferrer");
  });
});

describe("search box", () => {
  it.each([
    ["Games", { view: "Games" }],
    ["  games ", { view: "Games" }],
    ["a", { view: "Account" }],
    ["linked", { view: "Account" }],
    ["profile", { view: "Settings", settingsQuery: "profile" }],
    ["Backup", { view: "Settings", settingsQuery: "backup" }],
    ["profiles", { view: "Profiles" }],
    ["sound", { view: "Sound effects" }],
    ["stream", { view: "OBS integration" }],
    ["weighted", { view: "Games" }],
    ["", null],
    ["nothing like it", null],
  ])("%j goes to %j", (query, target) => {
    expect(searchTarget(query)).toEqual(target);
  });

  it("puts a settings word into the Settings page's search and filters its rows", async () => {
    const { renderSettingsPage } = await import("../settings-page");
    registerView("Settings", renderSettingsPage);
    const { startShell } = await import("../startup");
    document.body.innerHTML = '<div id="app"></div>';
    startShell();
    const box = document.getElementById("app-search") as HTMLInputElement;
    box.value = "Theme";
    box.dispatchEvent(new Event("change"));
    await settle();
    const field = document.getElementById("settings-search") as HTMLInputElement;
    expect(field.value).toBe("theme");
    expect(document.activeElement).toBe(field);
    const visible = [...document.querySelectorAll<HTMLElement>(".settings-row")].filter((row) => !row.hidden);
    expect(visible.map((row) => row.querySelector("h2")!.textContent)).toEqual(["Appearance"]);
  });
});
