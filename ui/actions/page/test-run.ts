// "▶ Run test" on the actions page: the confirmation, the test gift and the test record, then a
// forced run (no cooldown is checked or started). Likes-goal and timer tests run the saved action.
import { savedGift, savedGifts } from "../../live/gift-catalog";
import { eventHistory } from "../../live/history";
import type { LiveEventRecord } from "../../live/record";
import { isConnected, liveStatus } from "../../live/status";
import { username as savedHandle } from "../../settings/username";
import { confirmDialog } from "../../shell/dialog";
import { showToast } from "../../shell/toast";
import { runAction, runTriggeredActions } from "../engine";
import type { Action } from "../model";

export const kConnectFirstText = "Connect TikTok LIVE or set its username before testing this action.";
export const kGiftUntestableText = "This gift cannot be tested until Gantrove receives it through LIVE data.";

// The name a test runs as: the status username while connected, else the saved handle.
function testName(): string {
  const status = liveStatus();
  return isConnected(status) && status.username !== "" ? status.username : savedHandle();
}

// Whether the test button is enabled, and the hint it carries when it is not.
export function testAvailability(action: Action): { enabled: boolean; hint: string } {
  if (!action.enabled) return { enabled: false, hint: "Enable this action before testing it." };
  const status = liveStatus();
  const connected = isConnected(status);
  const ready = action.trigger === "manual" ? savedHandle() !== "" || (connected && status.username !== "") : connected;
  return { enabled: ready, hint: ready ? "" : "Connect TikTok LIVE to test with its account data." };
}

function testGift(action: Action) {
  const gifts = savedGifts();
  switch (action.giftMatchType) {
    case "min_coins":
      return gifts.find((g) => g.coins * Math.max(1, action.minGiftQuantity) >= action.minGiftCoins);
    case "exact_gift":
      return action.giftId ? savedGift(action.giftId) : undefined;
    case "any_gift":
      return gifts[0];
  }
}

const kMessages: Partial<Record<string, string>> = {
  likesGoalReached: "Likes goal reached",
  timerFinished: "Timer finished",
  comment: "Test comment",
};

function testRecord(action: Action, name: string): LiveEventRecord | undefined {
  const goalOrTimer = action.trigger === "likesGoalReached" || action.trigger === "timerFinished";
  const lower = name.toLowerCase();
  const seen = eventHistory().find((e) => !e.test && e.username.toLowerCase() === lower);
  const record: LiveEventRecord = {
    id: `test-${Date.now()}`,
    type: goalOrTimer ? "like" : (action.trigger as LiveEventRecord["type"]),
    username: name,
    nickname: seen?.nickname?.trim() || name,
    timestamp: Date.now(),
    test: true,
  };
  if (seen?.avatarUrl) record.avatarUrl = seen.avatarUrl;
  const message = kMessages[action.trigger];
  if (message !== undefined) record.message = message;
  if (action.trigger === "gift") {
    const gift = testGift(action);
    if (!gift) {
      showToast(kGiftUntestableText);
      return undefined;
    }
    Object.assign(record, {
      giftId: gift.id,
      giftName: gift.name,
      giftCoins: gift.coins,
      quantity: Math.max(1, action.minGiftQuantity),
    });
  }
  return record;
}

// Runs the test of `action` (an action of the working copy).
export async function runTest(action: Action): Promise<void> {
  if (action.steps.some((s) => s.type !== "notification" && s.type !== "delay")) {
    const message = `Run the test for “${action.name}”? It may play sounds, control devices, launch selected files, or send system-wide keys.`;
    if (!(await confirmDialog(message, "Run test", "Test action"))) return;
  }
  const name = testName();
  if (name === "" || (action.trigger !== "manual" && !isConnected())) {
    showToast(kConnectFirstText);
    return;
  }
  if (action.trigger === "manual") return runAction(action, undefined, "manual", true);
  const record = testRecord(action, name);
  if (!record) return;
  if (action.trigger === "likesGoalReached" || action.trigger === "timerFinished")
    return runTriggeredActions(action.trigger, record, action.id, true);
  return runAction(action, record, action.trigger, true);
}
