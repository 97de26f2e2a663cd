// The assembled front end, loaded as the shipped entry loads it: every point where the shell or
// the LIVE road declares that features take part must be filled by some feature's registration.
// A feature built and tested alone but never joined shows up here as an empty point.
import { beforeAll, describe, expect, it } from "vitest";
import { kStepTypes } from "../../actions/model";
import { stepKind } from "../../actions/steps/kinds";
import { kLiveHookNames, liveHook } from "../../live/hooks";
import { kProviderNames, kSettingsSectionNames, orderedSlotLists, provider, settingsSection, viewRenderer } from "../registry";
import { reachableViews } from "../views";

beforeAll(async () => {
  // The entry reaches every feature's register.ts; without an "#app" it starts nothing.
  document.body.replaceChildren();
  await import("../../main");
});

describe("the assembled front end fills every declared point", () => {
  it.each([
    ["LIVE hand-off points", () => kLiveHookNames.filter((name) => liveHook(name) === undefined)],
    ["views", () => reachableViews().filter((view) => viewRenderer(view) === undefined)],
    ["Settings page sections", () => kSettingsSectionNames.filter((name) => settingsSection(name) === undefined)],
    ["services", () => kProviderNames.filter((name) => provider(name) === undefined)],
    ["action step kinds the stored-list reader accepts", () => kStepTypes.filter((type) => stepKind(type) === undefined)],
    [
      "ordered slots",
      () => orderedSlotLists().flatMap((slots) => slots.order.filter((name) => !slots.filled(name)).map((name) => `${name} (of ${slots.order.join(", ")})`)),
    ],
  ])("%s", (_what, unfilled) => {
    expect(unfilled()).toEqual([]);
  });

  it("knows the points it checks", () => {
    // An empty declaration would make the checks above pass vacuously.
    expect(kLiveHookNames).toContain("speech-intake");
    expect(orderedSlotLists().length).toBeGreaterThanOrEqual(7);
    expect(reachableViews()).toContain("Text to speech");
  });
});
