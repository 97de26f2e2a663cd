// The Overlays page in a window: the countdown controls while the tick counts the shown time
// down, and the countdown's completion sound.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

import { QuotaStorage } from "../../settings/tests/quota-storage";
import { freshWindow, text } from "../../shell/tests/dom";
import { newOverlay, type OverlayConfig } from "../records";
import { soon } from "../../shell/tests/wait";

vi.mock("../../shell/toast", () => ({ showToast: () => {} }));

type Modules = {
  navigation: typeof import("../../shell/navigation");
  live: typeof import("../live");
  store: typeof import("../store");
};

let m: Modules;

const countdown: OverlayConfig = { ...newOverlay("countdown-1"), name: "Break", kind: "timer", title: "Break", durationSeconds: 120 };

beforeEach(async () => {
  vi.resetModules();
  freshWindow();
  const storage = new QuotaStorage();
  (await import("../../settings/storage")).useStorage(storage);
  (await import("../../settings/store")).loadProfileStore();
  storage.setItem("gantrove.overlays.default", JSON.stringify([countdown]));
  (await import("../../shell/registry")).provide("sound-library", async () => [
    { id: "s1", name: "Airhorn", event: "" },
    { id: "s2", name: "Drum roll", event: "follow" },
  ]);
  await import("../register");
  m = {
    navigation: await import("../../shell/navigation"),
    live: await import("../live"),
    store: await import("../store"),
  };
  m.store.loadOverlays();
  await m.navigation.navigate("Overlays");
  await soon(() => expect(document.getElementById("overlay-timer-toggle")).not.toBeNull());
  vi.useFakeTimers({ toFake: ["setInterval", "clearInterval", "Date"] });
  m.live.startCountdownTick();
});

afterEach(() => {
  vi.useRealTimers();
});

const toggle = () => document.getElementById("overlay-timer-toggle")!;

describe("the countdown controls", () => {
  it("offer Pause while counting and Resume once paused, after ticks have shown the time", () => {
    expect([toggle().textContent, text("overlay-timer-remaining")]).toEqual(["Start", "02:00"]);
    toggle().click();
    expect(toggle().textContent).toBe("Pause");
    vi.advanceTimersByTime(3_000);
    expect(text("overlay-timer-remaining")).toBe("01:57");
    toggle().click();
    expect([toggle().textContent, text("overlay-timer-remaining")]).toEqual(["Resume", "01:57"]);
    document.getElementById("overlay-timer-reset")!.click();
    expect([toggle().textContent, text("overlay-timer-remaining")]).toEqual(["Start", "02:00"]);
  });
});

describe("the countdown's completion", () => {
  it('offers the library\'s sounds by name for "Play a sound"', () => {
    const menus = () => [...document.querySelectorAll<HTMLSelectElement>(".overlay-field select")];
    const ending = menus().find((menu) => [...menu.options].some((option) => option.value === "sound"))!;
    ending.value = "sound";
    ending.dispatchEvent(new Event("change"));
    const sound = menus().find((menu) => [...menu.options].some((option) => option.value === "s1"))!;
    expect([...sound.options].map((option) => [option.value, option.textContent])).toEqual([
      ["", ""],
      ["s1", "Airhorn"],
      ["s2", "Drum roll"],
    ]);
  });
});
