// Speech in the real window: the worker loads the model from the stand-in hub on the loopback
// address, "Speak now" is synthesised and played on the audio clock (autoplay is allowed, so it
// runs without a sound device), and the overlays hear one "tts" event; LIVE comments from the
// host's emitter are read aloud when their author is allowed.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { readdirSync } from "node:fs";
import { request, type IncomingMessage } from "node:http";
import { join } from "node:path";
import { By, until, type WebDriver } from "selenium-webdriver";
import { click, close, continuePastPrompt, Driver, kSoon, seedStorage } from "../../../shell/tests/window/harness";
import { emitLive, livePayload } from "../../../live/tests/window/live-road";
import { makeRepository, removeRepository, StandInHub } from "../chromium/hub";

const kHub = new URL(process.env.GANTROVE_SPEECH_TEST_HUB ?? "http://127.0.0.1:0/");

let driver: Driver;
let session: WebDriver;
let repository: string;
let hub: StandInHub;
let events: IncomingMessage | undefined;
const received: Record<string, unknown>[] = [];

beforeAll(async () => {
  repository = makeRepository();
  hub = new StandInHub(repository);
  await hub.start(Number(kHub.port));
  driver = await Driver.start();
  session = await driver.open(["--overlay-port=0"]);
});

afterAll(async () => {
  events?.destroy();
  if (session) await close(session);
  driver?.stop();
  await hub?.stop();
  if (repository) removeRepository(repository);
});

// Follows the overlay server's event stream and keeps every event published.
async function followOverlayEvents(): Promise<void> {
  const overlay = await session.executeAsyncScript<string>(
    "const done = arguments[arguments.length - 1]; window.__GANTROVE__.invoke('overlay_source_url').then(done, (e) => done(String(e)));",
  );
  const url = new URL(overlay.replace(/\/overlay$/, "/events?overlay=speech-test"));
  events = await new Promise<IncomingMessage>((resolve, reject) => request(url, resolve).on("error", reject).end());
  let buffer = "";
  events.setEncoding("utf8");
  events.on("data", (text: string) => {
    buffer += text;
    for (let end = buffer.indexOf("\n\n"); end >= 0; end = buffer.indexOf("\n\n")) {
      const block = buffer.slice(0, end);
      buffer = buffer.slice(end + 2);
      if (block.startsWith("data: ")) received.push(JSON.parse(block.slice(6)) as Record<string, unknown>);
    }
  });
}

// How long the first load of the model and its warm-up may take: the worker downloads and compiles
// the model and runs it once, which a loaded two-core machine does slowly.
const kModelLoad = 240_000;

async function statusSays(text: string, timeout: number): Promise<void> {
  const status = await session.findElement(By.id("tts-voice-status"));
  await session.wait(until.elementTextIs(status, text), timeout, `no status "${text}"`);
}

describe("speech in the real window", () => {
  it("speaks a message against the stand-in hub and publishes one tts event", async () => {
    await seedStorage(session, { "gantrove.username.default": "streamer" });
    await followOverlayEvents();
    await continuePastPrompt(session);
    const opened = Date.now();
    await click(session, '.nav-item[data-view="Text to speech"]');
    await statusSays("Kokoro is ready. Live comments are generated locally.", kModelLoad);
    console.log(`figure: page opened to model ready ${Date.now() - opened} ms`);

    await click(session, 'details[aria-label="Manual speech and saved messages"] summary');
    await session.findElement(By.id("tts-message")).sendKeys("Hello from the test window.");
    await click(session, "#tts-speak-now");
    await statusSays("Speech finished.", 60_000);

    // The event goes out through the host and the server's stream on their own time.
    await session.wait(async () => received.some((event) => event.type === "tts"), kSoon, "no tts event reached the stream");
    const tts = received.filter((event) => event.type === "tts");
    expect(tts).toEqual([{ type: "tts", username: "streamer", message: "Hello from the test window.", eventLabel: "sent a message" }]);
    // The page loaded before the storage was seeded may have begun its idle preload too, so a
    // file can be asked for twice: what counts is which files the worker takes from the hub.
    const files = [...new Set(hub.requests.map((path) => path.split("/resolve/main/")[1]))].sort();
    expect(files).toEqual(["config.json", "onnx/model_quantized.onnx", "tokenizer.json", "tokenizer_config.json", "voices/af_heart.bin", "voices/bm_daniel.bin"]);
  }, kModelLoad + 180_000);

  it("reads a LIVE comment aloud with All users on, and none from a viewer outside the allowed groups", async () => {
    const tts = () => received.filter((event) => event.type === "tts");
    const before = tts().length;
    const idle = () => session.executeScript<boolean>("return window.__gantroveSpeech.idle()");
    const group = (label: string) =>
      session.findElement(By.xpath(`//section[@aria-label="Viewer permissions"]//label[span[starts-with(normalize-space(), "${label}")]]/input`));
    const comment = (username: string, message: string, isFollower: boolean) => ({
      event: "live-event",
      payload: livePayload("comment", { username, nickname: username, message, isFollower }),
    });
    const ttsCount = async (count: number) => session.wait(async () => tts().length >= before + count, 60_000, `fewer than ${count} tts events`);

    await group("All users").click();
    await emitLive(session, { events: [comment("ann", "hello from the LIVE", false)] });
    await ttsCount(1);
    await session.wait(idle, 60_000, "the comment was never finished");
    expect(tts().slice(before)).toEqual([{ type: "tts", username: "streamer", message: "ann says hello from the LIVE", eventLabel: "sent a message" }]);
    expect(await session.findElement(By.id("tts-voice-status")).getText()).not.toMatch(/^Kokoro could not/);

    // Followers only: the first comment's author does not follow, the second's does. Records are
    // taken in order, so had the first been read its "tts" would come first.
    await group("Followers").click();
    expect(await group("All users").isSelected()).toBe(false);
    await emitLive(session, { events: [comment("bob", "not a follower", false), comment("cy", "a follower", true)] });
    await ttsCount(2);
    await session.wait(idle, 60_000, "the follower's comment was never finished");
    expect(tts().slice(before).map((event) => event.message)).toEqual(["ann says hello from the LIVE", "cy says a follower"]);
  });

  it("answers the speech runtime's WebAssembly from the embedded assets", async () => {
    const wasm = readdirSync(join(process.env.GANTROVE_TEST_UI_DIST ?? "", "assets")).find((name) => name.endsWith(".wasm"));
    const [status, type, bytes, ms] = await session.executeAsyncScript<[number, string, number, number]>(
      `const done = arguments[arguments.length - 1];
      const started = performance.now();
      fetch(arguments[0], { cache: "no-store" }).then(
        async (r) => done([r.status, r.headers.get("content-type"), (await r.arrayBuffer()).byteLength, performance.now() - started]),
        (e) => done([0, String(e), 0, 0]));`,
      `/assets/${wasm}`,
    );
    expect([status, type, bytes]).toEqual([200, "application/wasm", 21_596_019]);
    console.log(`figure: wasm answered in ${Math.round(ms)} ms`);
  });
});
