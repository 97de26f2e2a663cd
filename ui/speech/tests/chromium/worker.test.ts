// The built speech worker in Debian's Chromium with the real speech library and runtime, against
// a stand-in hub on the loopback address whose tiny model turns (token count, style row, speed)
// into audio that the test can read: waveform = style[0][0] repeated floor(240 * n / speed).
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { readdirSync } from "node:fs";
import { join } from "node:path";
import { chromium, type Browser, type Page } from "playwright-core";
import { FrontEndServer, kRepositoryPath, makeRepository, personaData, removeRepository, StandInHub, voiceData } from "./hub";

const kHub = new URL(process.env.GANTROVE_SPEECH_TEST_HUB ?? "http://127.0.0.1:0/");
const kDist = process.env.GANTROVE_TEST_UI_DIST ?? "";

interface Chunk {
  type: "audio-chunk";
  id: number;
  length: number;
  first: number;
  same: boolean;
  sampleRate: number;
}
interface Answer {
  replies: ({ type: string; message?: string } | Chunk)[];
  ms: number;
  firstChunkMs?: number;
}

let repository: string;
let hub: StandInHub;
let site: FrontEndServer;
let browser: Browser;
let page: Page;
let workerUrl: string;
const contacted: string[] = [];
let nextId = 1;

beforeAll(async () => {
  repository = makeRepository();
  hub = new StandInHub(repository);
  await hub.start(Number(kHub.port));
  site = new FrontEndServer(kDist);
  await site.start();
  const worker = readdirSync(join(kDist, "assets")).find((name) => /^tts-worker-.*\.js$/.test(name));
  workerUrl = `http://127.0.0.1:${site.port}/assets/${worker}`;
  // Any host name but the loopback address resolves to nothing, so a stray download fails.
  browser = await chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"],
  });
  const context = await browser.newContext();
  context.on("request", (request) => contacted.push(request.url()));
  page = await context.newPage();
  await page.goto(`http://127.0.0.1:${site.port}/blank.html`);
  await page.evaluate((url) => (window as unknown as { startWorker(url: string): void }).startWorker(url), workerUrl);
});

afterAll(async () => {
  await browser?.close();
  await hub?.stop();
  await site?.stop();
  if (repository) removeRepository(repository);
});

function ask(message: Record<string, unknown>): Promise<Answer> {
  return page.evaluate((m) => (window as unknown as { ask(m: unknown): Promise<Answer> }).ask(m), message);
}

function speak(text: string, voice: string, speed = 1, baseVoice?: string): Promise<Answer> {
  return ask({ type: "speak", id: nextId++, text, voice, speed, ...(baseVoice ? { baseVoice } : {}) });
}

function chunks(answer: Answer): Chunk[] {
  expect(answer.replies.at(-1)).toMatchObject({ type: "audio-end" });
  return answer.replies.filter((r): r is Chunk => r.type === "audio-chunk");
}

// A chunk of n token ids (markers included) at speed 1 lasts 240 n samples and carries the first
// value of style row min(max(n - 2, 0), 509).
function tokenCount(chunk: Chunk): number {
  expect(chunk.length % 240).toBe(0);
  return chunk.length / 240;
}

function expectStyleRows(answer: Answer, style: Float32Array): number[] {
  return chunks(answer).map((chunk) => {
    const n = tokenCount(chunk);
    expect(chunk.same).toBe(true);
    expect(chunk.sampleRate).toBe(24_000);
    expect(chunk.first).toBe(style[Math.min(Math.max(n - 2, 0), 509) * 256]);
    return n;
  });
}

const kThirtyWords = Array.from({ length: 30 }, (_, i) => ["red", "fox", "jumps", "over", "the", "lazy", "dog"][i % 7]).join(" ");

describe("the speech worker in Chromium", () => {
  it("loads the model from the stand-in hub and warms it up", async () => {
    const answer = await ask({ type: "load" });
    expect(answer.replies.at(-1)).toEqual({ type: "ready" });
    expect(answer.replies.filter((r) => r.type === "progress").length).toBeGreaterThan(0);
    // Every file the model needs came from the hub, the model and the voice (the large files of
    // the real model) exactly once. The small JSON files may be asked for more than once: a load
    // begun before their first answers are in Cache Storage asks for them again, at no cost a user
    // would notice.
    const files = hub.requests.map((path) => path.slice(kRepositoryPath.length));
    expect([...new Set(files)].sort()).toEqual(["config.json", "onnx/model_quantized.onnx", "tokenizer.json", "tokenizer_config.json", "voices/af_heart.bin"]);
    expect(files.filter((file) => file === "onnx/model_quantized.onnx" || file.startsWith("voices/")).sort()).toEqual([
      "onnx/model_quantized.onnx",
      "voices/af_heart.bin",
    ]);
    console.log(`figure: load to ready ${Math.round(answer.ms)} ms`);
  });

  it("speaks in chunks with the voice's language, its style rows and the speed", async () => {
    const long = await speak(kThirtyWords, "af_heart");
    expect(expectStyleRows(long, voiceData("af_heart"))).toHaveLength(4);
    console.log(`figure: speak to first chunk, 30 words ${Math.round(long.firstChunkMs ?? -1)} ms; whole ${Math.round(long.ms)} ms`);

    const [american] = expectStyleRows(await speak("car park", "am_adam"), voiceData("am_adam"));
    const [british] = expectStyleRows(await speak("car park", "bm_george"), voiceData("bm_george"));
    expect(american).not.toBe(british);

    const [fast] = chunks(await speak("car park", "am_adam", 2));
    expect(fast!.length).toBe(120 * american!);
  });

  it("speaks a persona with its own style rows through the base voice's phonemes", async () => {
    const [persona] = expectStyleRows(await speak("tomato water", "sunshine_host", 1, "af_bella"), personaData("sunshine_host"));
    const [plain] = expectStyleRows(await speak("tomato water", "af_bella"), voiceData("af_bella"));
    expect(persona).toBe(plain);
  });

  it("fails a voice the hub refuses, keeps nothing of the refusal and gets it next time", async () => {
    hub.failOnce.set(`${kRepositoryPath}voices/am_puck.bin`, 503);
    const failed = await speak("hello", "am_puck");
    expect(failed.replies).toEqual([{ type: "error", id: nextId - 1, message: "Could not download the am_puck voice (HTTP 503)." }]);
    expectStyleRows(await speak("hello", "am_puck"), voiceData("am_puck"));
  });

  it("a new worker is ready from Cache Storage while the hub is down", async () => {
    await hub.stop();
    const before = hub.requests.length;
    await page.evaluate((url) => (window as unknown as { startWorker(url: string): void }).startWorker(url), workerUrl);
    const answer = await ask({ type: "load" });
    expect(answer.replies.at(-1)).toEqual({ type: "ready" });
    expectStyleRows(await speak("cached", "am_puck"), voiceData("am_puck"));
    expect(hub.requests.length).toBe(before);
    console.log(`figure: load to ready from Cache Storage ${Math.round(answer.ms)} ms`);
  });

  it("contacted the loopback address only", () => {
    expect(contacted.length).toBeGreaterThan(0);
    expect(contacted.filter((url) => new URL(url).hostname !== "127.0.0.1")).toEqual([]);
  });
});
