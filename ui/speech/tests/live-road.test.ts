// Speech as the assembled LIVE road uses it: records reach the intake through the pipeline, and a
// new connection (a status entering "connecting") clears the ranking and the cooldowns.
import { afterEach, beforeAll, describe, expect, it, vi } from "vitest";
import { FakeBridge } from "../../host/tests/fake-bridge";
import { liveWindow, warmUp } from "../../live/tests/live-window";

beforeAll(warmUp);
afterEach(() => FakeBridge.uninstall());

const event = (type: string, username: string, extra: Record<string, unknown> = {}) => ({
  id: 0, type, username, nickname: username.toUpperCase(), timestamp: 1_700_000_000_000, test: false, avatarUrl: null, ...extra,
});
const comment = (username: string, message: string) => event("comment", username, { message });

async function road(access: Record<string, unknown>) {
  const win = await liveWindow({ stored: { "gantrove.tts-access.default": JSON.stringify({ version: 2, ...access }) } });
  await import("../register");
  (await import("../settings")).loadSpeechSettings();
  const { pipeline } = await import("../speech");
  // Nothing is spoken: the test reads what the intake queues.
  const enqueue = vi.spyOn(pipeline, "enqueue").mockReturnValue(true);
  const spoken = () => enqueue.mock.calls.map(([text]) => text);
  return { ...win, spoken };
}

describe("speech on the LIVE road", () => {
  it("top viewers are ranked by every record of the connection; a new connection ranks afresh", async () => {
    const { pipeline, status, spoken } = await road({ permissions: { topViewers: true }, topViewerCount: 1, spam: { cooldownSeconds: 3600 } });
    await pipeline.ingestLiveEvent(event("join", "ann"));
    await pipeline.ingestLiveEvent(event("like", "ann", { quantity: 40 }));
    await pipeline.ingestLiveEvent(comment("bob", "first"));
    await pipeline.ingestLiveEvent(comment("ann", "hello"));
    await pipeline.ingestLiveEvent(comment("ann", "again"));
    // Bob is second behind Ann; Ann's second comment waits for her cooldown.
    expect(spoken()).toEqual(["ANN says hello"]);

    status.applyLiveStatus({ state: "connecting", username: "streamer", message: "Connecting", roomId: "", viewerCount: 0 });
    await pipeline.ingestLiveEvent(comment("bob", "now me"));
    await pipeline.ingestLiveEvent(comment("ann", "and me"));
    // Ann's earlier records and her cooldown are forgotten: Bob leads, then Ann ties and wins on
    // her handle.
    expect(spoken()).toEqual(["ANN says hello", "BOB says now me", "ANN says and me"]);
  });

  it("with All users every comment is read; other records only count", async () => {
    const { pipeline, spoken } = await road({ permissions: { allUsers: true } });
    await pipeline.ingestLiveEvent(event("gift", "cat", { giftId: "5655", giftName: "Rose", quantity: 1 }));
    await pipeline.ingestLiveEvent(comment("cat", "hi there"));
    await pipeline.ingestLiveEvent(comment("dan", "me too"));
    expect(spoken()).toEqual(["CAT says hi there", "DAN says me too"]);
  });
});
