// The wording of events and the common publishing road to the overlay pages.
import { afterEach, describe, expect, it } from "vitest";
import { FakeBridge } from "../../host/tests/fake-bridge";
import { settle } from "../../shell/tests/dom";
import { labelForEvent, publishOverlayEvent, type OverlayEvent } from "../overlay-event";

afterEach(() => FakeBridge.uninstall());

describe("labelForEvent", () => {
  it.each([
    ["gift", "Rose", 3, "Rose × 3"],
    ["gift", "Rose", 0, "Rose × 1"],
    ["gift", "Rose", undefined, "Rose × 1"],
    ["gift", "Rose", 2.5, "Rose × 2.5"],
    ["gift", "", 3, "sent a gift"],
    ["gift", undefined, 3, "sent a gift"],
    ["join", "Rose", 3, "joined"],
    ["follow", undefined, undefined, "followed"],
    ["share", undefined, undefined, "shared"],
    ["like", undefined, undefined, "liked"],
    ["comment", undefined, undefined, "commented"],
    ["subscribe", undefined, undefined, "subscribed"],
    ["tts", undefined, undefined, "sent a message"],
    ["overlayMetrics", undefined, undefined, "overlayMetrics"],
    ["constructor", undefined, undefined, "constructor"],
    ["", undefined, undefined, "event"],
  ])("%s %s × %s reads %s", (type, giftName, quantity, label) => {
    expect(labelForEvent(type, giftName, quantity)).toBe(label);
  });
});

describe("publishOverlayEvent", () => {
  const published = (bridge: FakeBridge) =>
    bridge.calls.filter((c) => c.cmd === "publish_overlay_event").map((c) => (c.args as { event: unknown }).event);

  it.each<[string, OverlayEvent, string]>([
    ["a gift with its name", { type: "gift", id: "1", username: "v", timestamp: 1, test: false, giftName: "Rose", quantity: 3 }, "Rose × 3"],
    ["a gift without quantity", { type: "gift", id: "1", username: "v", timestamp: 1, test: false, giftName: "Rose" }, "Rose × 1"],
    ["counters", { type: "overlayMetrics", metrics: { likes: 1, shares: 2, followers: 3 } }, "overlayMetrics"],
    ["a test sample by its sample type", { type: "overlayTest", overlayId: "a", sampleType: "follow" }, "followed"],
  ])("sends %s with its label, without waiting, and drops a refusal", async (_, event, label) => {
    const bridge = new FakeBridge()
      .on("publish_overlay_event", () => {
        throw "Overlay event is too large.";
      })
      .install();
    expect(publishOverlayEvent(event)).toBeUndefined();
    await settle();
    expect(published(bridge)).toEqual([{ ...event, eventLabel: label }]);
  });

  it("publishes nothing outside the host", () => {
    expect(() => publishOverlayEvent({ type: "soundStop" })).not.toThrow();
  });
});
