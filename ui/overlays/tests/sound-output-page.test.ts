// The sound-output page's handling of values the publish command never lets through (so the
// Chromium suite cannot send them): the page still limits them itself.
import { afterEach, describe, expect, it, vi } from "vitest";
import page from "../../../overlay_server/pages/sound-output.html?raw";

const kBody = /<body>([\s\S]*)<\/body>/.exec(page)![1]!;

class FakeStream {
  static last: FakeStream;
  private readonly handlers: ((message: { data: string }) => void)[] = [];
  constructor(readonly url: string) {
    FakeStream.last = this;
  }
  addEventListener(type: string, handler: (message: { data: string }) => void): void {
    if (type === "message") this.handlers.push(handler);
  }
  send(event: unknown): void {
    for (const handler of this.handlers) handler({ data: JSON.stringify(event) });
  }
}

class FakeAudio {
  static made: FakeAudio[] = [];
  volume = 1;
  paused = true;
  currentTime = 0;
  error = null;
  constructor(readonly url: string) {
    FakeAudio.made.push(this);
  }
  addEventListener(): void {}
  play(): Promise<void> {
    this.paused = false;
    return Promise.resolve();
  }
  pause(): void {
    this.paused = true;
  }
}

async function load(search: string): Promise<FakeStream> {
  vi.resetModules();
  FakeAudio.made = [];
  document.body.innerHTML = kBody;
  window.history.replaceState(null, "", `/sound-output${search}`);
  vi.stubGlobal("EventSource", FakeStream);
  vi.stubGlobal("Audio", FakeAudio);
  await import("../../../overlay_server/pages/sound-output.ts");
  FakeStream.last.send({ enabled: true, type: "soundOutputEnabled" });
  return FakeStream.last;
}

afterEach(() => {
  vi.useRealTimers();
});

describe("the sound-output page's own limits", () => {
  it.each([
    ["?screen=2.5", 1],
    ["?screen=0", 1],
    ["?screen=11", 1],
    ["?screen=word", 1],
    ["", 1],
    ["?screen=10", 10],
  ])("the address %s is screen %d", async (search, screen) => {
    expect((await load(search)).url).toBe(`/events?screen=${screen}`);
  });

  it.each([
    [1.5, 1],
    [-2, 0],
    ["loud", 0],
    [null, 0],
  ])("a volume of %s plays at %d, and a volume change is limited the same way", async (volume, expected) => {
    const stream = await load("?screen=1");
    stream.send({ type: "soundPlayback", id: "a", url: "/audio/a", volume });
    expect(FakeAudio.made[0]!.volume).toBe(expected);
    stream.send({ type: "soundVolume", volume: 0.5 });
    stream.send({ type: "soundVolume", volume });
    expect(FakeAudio.made[0]!.volume).toBe(expected);
  });

  it("an image asked for 90 s shows for 60 s", async () => {
    vi.useFakeTimers();
    const stream = await load("?screen=1");
    stream.send({ type: "imagePlayback", id: "i", url: "/audio/i", durationSeconds: 90 });
    const image = document.getElementById("action-image") as HTMLImageElement;
    vi.advanceTimersByTime(59_900);
    expect(image.hidden).toBe(false);
    vi.advanceTimersByTime(200);
    expect(image.hidden).toBe(true);
    expect(image.getAttribute("src")).toBeNull();
  });
});
