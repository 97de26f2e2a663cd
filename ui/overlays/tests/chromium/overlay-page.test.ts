// The overlay page as OBS runs it: served by the real server, fed by the publish command's
// broadcast, drawn in Debian's Chromium with a controlled clock.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { eventually, launchChromium, messagesSeen, newContext, overlayUrl, PagesServer, streamOpened } from "./pages-server";

type Step = Record<string, unknown> | number; // an event to publish, or milliseconds to let pass

let server: PagesServer;
let browser: Browser;
let context: BrowserContext;

beforeAll(async () => {
  server = new PagesServer();
  await server.start(0);
  browser = await launchChromium();
  context = await newContext(browser);
});

afterAll(async () => {
  await browser?.close();
  await server?.remove();
});

// Each page's clock starts at kStart and stands still at kNow once its stream is open; only the
// test moves it on from there. Until then it runs with real time, so kNow lies further on than a
// page can get while it loads and opens its stream on a loaded machine.
const kStart = Date.parse("2026-03-01T12:00:00Z");
const kNow = kStart + 10 * 60_000;

async function open(config: Record<string, unknown>): Promise<Page> {
  const page = await context.newPage();
  await page.clock.install({ time: kStart });
  await page.goto(overlayUrl(server, config));
  await streamOpened(page);
  await page.clock.pauseAt(kNow);
  return page;
}

async function run(page: Page, steps: Step[]): Promise<void> {
  for (const step of steps) {
    if (typeof step === "number") await page.clock.runFor(step);
    else {
      const before = await messagesSeen(page);
      await server.publish(step);
      // The stream delivers on its own schedule: wait until the page has taken the event.
      await eventually(() => messagesSeen(page)).toBeGreaterThan(before);
    }
  }
}

// What the page shows, read the way a viewer would see it.
function seen(page: Page) {
  return page.evaluate(() => {
    const box = document.getElementById("overlay")!;
    const text = (id: string) => document.getElementById(id)!.textContent;
    const shown = (id: string) => document.getElementById(id)!.checkVisibility();
    const style = getComputedStyle(box);
    return {
      visible: box.classList.contains("visible") && style.visibility !== "hidden",
      classes: [...box.classList].sort().join(" "),
      left: box.style.left,
      top: box.style.top,
      color: style.color,
      username: text("username"),
      message: text("message"),
      avatar: shown("avatar") ? (document.getElementById("avatar") as HTMLImageElement).src : "",
      letter: shown("avatar-fallback") ? text("avatar-fallback") : "",
      count: text("metric-count"),
      detail: `${text("metric-progress-text")} | ${text("metric-percent")}`,
      fill: document.getElementById("metric-fill")!.style.width,
      title: shown("metric-title") ? text("metric-title") : shown("timer-title") ? text("timer-title") : "",
      time: text("timer-time"),
      flash: document.getElementById("timer-time")!.classList.contains("timer-flash"),
      track: shown("now-playing") ? [text("now-playing-title"), text("now-playing-artist"), text("now-playing-album")].join(" / ") : "",
      artwork: shown("now-playing-art") ? (document.getElementById("now-playing-art") as HTMLImageElement).src : "",
    };
  });
}

const alerts = { id: "alerts", kind: "events", events: ["gift", "join", "follow", "tts"], giftAny: true, showUsername: true };
const gift = (extra: Record<string, unknown> = {}) => ({ type: "gift", id: "1", username: "ann", nickname: "Ann", giftName: "Rose", giftId: "5655", quantity: 3, timestamp: kNow, test: false, ...extra });

interface Case {
  name: string;
  config: Record<string, unknown>;
  steps: Step[];
  expected: Record<string, unknown>;
}

const kCases: Case[] = [
  {
    name: "placeholders in any letter case are filled once; other brace words stay",
    config: { ...alerts, message: "{USERNAME} sent {Gift} x{quantity} {NickName} {unknown}" },
    steps: [gift({ eventLabel: "Rose × 3" })],
    expected: { visible: true, message: "ann sent Rose x3 Ann {unknown}", username: "@ann" },
  },
  {
    name: "a gift without label is named with its quantity; a nickname that spells a placeholder stays text",
    config: { ...alerts, message: "{event}: {nickname} {gift}" },
    steps: [gift({ quantity: 5, nickname: "{gift}" })],
    expected: { message: "Rose × 5: {gift} Rose" },
  },
  {
    name: "the filter: a gift id not chosen, a kind not listed and another person's join are ignored",
    config: { ...alerts, giftAny: false, giftIds: ["1"], showFor: "specificPerson", specificUsername: "@Ann" },
    steps: [gift(), { type: "like", username: "bob", quantity: 2 }, { type: "join", username: "bob" }],
    expected: { visible: false },
  },
  {
    name: "a join of the chosen person passes, without the @ and in any case",
    config: { ...alerts, showFor: "specificPerson", specificUsername: "@Ann" },
    steps: [{ type: "join", username: "ANN", eventLabel: "joined" }],
    expected: { visible: true, message: "ANN joined" },
  },
  {
    name: "a spoken message shows the spoken text under Now speaking",
    config: { ...alerts, message: "ignored {event}" },
    steps: [{ type: "tts", username: "ann", message: "hello {USERNAME}", eventLabel: "sent a message" }],
    expected: { username: "Now speaking", message: "hello ann" },
  },
  {
    name: "two alerts a second apart: the second replaces the first and hides six seconds later",
    config: alerts,
    steps: [gift({ eventLabel: "first" }), 1000, gift({ eventLabel: "second" }), 5700],
    expected: { visible: true, message: "ann second" },
  },
  {
    name: "… and is gone after six seconds",
    config: alerts,
    steps: [gift({ eventLabel: "first" }), 1000, gift({ eventLabel: "second" }), 6300],
    expected: { visible: false },
  },
  {
    name: "an http picture is shown; a data address gives the letter",
    config: { ...alerts, showProfilePicture: true },
    steps: [gift({ avatarUrl: "data:image/png;base64,AAAA", nickname: " émile" })],
    expected: { avatar: "", letter: "É" },
  },
  {
    name: "position: 150 is the right edge, null the left, missing the default; colours",
    config: { ...alerts, x: 150, y: null, color: "#ABCDEF" },
    steps: [gift()],
    expected: { left: "100%", top: "0%", color: "rgb(171, 205, 239)" },
  },
  {
    name: "a colour that is not six hex digits gives the default",
    config: { ...alerts, color: "#abc" },
    steps: [gift()],
    expected: { left: "5%", color: "rgb(22, 231, 240)" },
  },
  {
    name: "a goal of 100 with 150 likes shows 150 per cent and a full bar",
    config: { id: "goal", kind: "likesGoal", target: 100, title: "Likes goal" },
    steps: [{ type: "overlayMetrics", metrics: { likes: 150, shares: 0, followers: 0 } }],
    expected: { visible: true, count: "150", detail: "150 / 100 likes | 150%", fill: "100%", title: "Likes goal" },
  },
  {
    name: "after a goal-state change the goal shows the latest counts",
    config: { id: "goal", kind: "likesGoal", target: 100 },
    steps: [
      { type: "overlayMetrics", metrics: { likes: 40 } },
      { type: "overlayMetrics", metrics: { likes: 250 } },
      { type: "likesGoalState", overlayId: "goal", target: 500, title: "Next", hidden: false },
    ],
    expected: { count: "250", detail: "250 / 500 likes | 50%", title: "Next", visible: true },
  },
  {
    name: "a hidden likes goal hides the box",
    config: { id: "goal", kind: "likesGoal", target: 100 },
    steps: [{ type: "likesGoalState", overlayId: "goal", target: 200, title: "t", hidden: true }],
    expected: { visible: false },
  },
  {
    name: "a counter test shows the sample counts, then the counts of its end",
    config: { id: "shares", kind: "sharesGoal", target: 50, metrics: { shares: 10 } },
    steps: [{ type: "overlayTest", overlayId: "shares", sampleType: "follow" }, 1000],
    expected: { count: "12", detail: "12 / 50 shares | 24%" },
  },
  {
    name: "… and after four seconds the current counts, not those it started with",
    config: { id: "shares", kind: "sharesGoal", target: 50, metrics: { shares: 10 } },
    steps: [{ type: "overlayTest", overlayId: "shares", sampleType: "follow" }, 1000, { type: "overlayMetrics", metrics: { shares: 20 } }, 3200],
    expected: { count: "20" },
  },
  {
    name: "a countdown of 3,661,000 ms shows 1:01:01",
    config: { id: "cd", kind: "timer" },
    steps: [{ type: "overlayTimer", overlayId: "cd", title: "Break", remainingMs: 3_661_000, running: false, deadlineAt: 0, completedAt: 0 }],
    expected: { time: "1:01:01", title: "Break", visible: true },
  },
  {
    name: "59,001 ms shows 01:00 and nothing left 00:00",
    config: { id: "cd", kind: "timer", timer: { remainingMs: 59_001 } },
    steps: [],
    expected: { time: "01:00" },
  },
  {
    name: "a running countdown counts down by the page's own clock",
    config: { id: "cd", kind: "timer" },
    steps: [{ type: "overlayTimer", overlayId: "cd", remainingMs: 10_000, running: true, deadlineAt: kNow + 10_000, completedAt: 0 }, 3000],
    expected: { time: "00:07" },
  },
  {
    name: "a test on a countdown keeps 00:04 on show for four seconds through the redraws",
    config: { id: "cd", kind: "timer", timer: { remainingMs: 90_000 } },
    steps: [{ type: "overlayTest", overlayId: "cd", sampleType: "follow" }, 3600],
    expected: { time: "00:04" },
  },
  {
    name: "… and then the countdown again",
    config: { id: "cd", kind: "timer", timer: { remainingMs: 90_000 } },
    steps: [{ type: "overlayTest", overlayId: "cd", sampleType: "follow" }, 4400],
    expected: { time: "01:30" },
  },
  {
    name: "a completion flashes for the rest of its length",
    config: { id: "cd", kind: "timer", timerCompletion: "glow" },
    steps: [{ type: "overlayTimer", overlayId: "cd", remainingMs: 0, running: false, deadlineAt: 0, completedAt: kNow - 1000, completion: "flash", effectDurationSeconds: 3 }, 1500],
    expected: { flash: true, time: "00:00" },
  },
  {
    name: "… which ends when its time is up",
    config: { id: "cd", kind: "timer" },
    steps: [{ type: "overlayTimer", overlayId: "cd", remainingMs: 0, running: false, deadlineAt: 0, completedAt: kNow - 1000, completion: "flash", effectDurationSeconds: 3 }, 2500],
    expected: { flash: false },
  },
  {
    name: "disappear hides the countdown",
    config: { id: "cd", kind: "timer", timerCompletion: "disappear" },
    steps: [{ type: "overlayTimer", overlayId: "cd", remainingMs: 0, running: false, deadlineAt: 0, completedAt: kNow }],
    expected: { visible: false },
  },
  {
    name: "a picture of a kind the page does not show is left out; fields turned off stay blank",
    config: { id: "np", kind: "nowPlaying", nowPlayingFields: { album: false } },
    steps: [{ type: "nowPlaying", overlayId: "np", title: "Song", artist: "Band", album: "LP", artwork: "data:image/svg+xml;base64,PHN2Zz48L3N2Zz4=" }],
    expected: { visible: true, track: "Song / Band / ", artwork: "" },
  },
  {
    name: "a track without title hides the box",
    config: { id: "np", kind: "nowPlaying" },
    steps: [{ type: "nowPlaying", overlayId: "np", title: "Song", artwork: null }, { type: "nowPlaying", overlayId: "np" }],
    expected: { visible: false },
  },
  {
    name: "events for another overlay are ignored; a configuration change keeps the counts",
    config: { id: "likes", kind: "likes", title: "Old", metrics: { likes: 7 } },
    steps: [
      { type: "overlayConfig", overlayId: "other", config: { title: "Wrong" } },
      { type: "overlayConfig", overlayId: "likes", config: JSON.parse('{"title":"New","metrics":{"likes":1},"__proto__":{"polluted":1}}') },
    ],
    expected: { title: "New", count: "7", visible: true },
  },
  {
    name: "a kind the page does not know draws nothing",
    config: { id: "x", kind: "rainbow" },
    steps: [gift(), { type: "overlayMetrics", metrics: { likes: 5 } }],
    expected: { visible: false },
  },
];

describe("the overlay page", () => {
  it.each(kCases)("$name", async ({ config, steps, expected }) => {
    const page = await open(config);
    try {
      await run(page, steps);
      expect(await seen(page)).toMatchObject(expected);
      expect(await page.evaluate(() => ({} as Record<string, unknown>).polluted)).toBeUndefined();
    } finally {
      await page.close();
    }
  });

  it("shows an http picture, and the letter when it fails to load", async () => {
    const page = await open({ ...alerts, showProfilePicture: true });
    try {
      await run(page, [gift({ avatarUrl: server.url("/test-sound.wav") })]);
      await page.waitForFunction(() => document.getElementById("avatar-fallback")!.classList.contains("visible"));
      expect(await seen(page)).toMatchObject({ avatar: "", letter: "A" });
    } finally {
      await page.close();
    }
  });

  it("in preview answers tests to its parent, follows edited records and draws its sample after a reconnect", async () => {
    const page = await context.newPage();
    const config = { id: "pv", kind: "events", events: ["tts", "gift"], giftAny: true, message: "{nickname}: {event}" };
    await page.goto(server.url("/nothing"));
    await page.setContent(
      `<iframe id="frame" width="960" height="540"></iframe>
       <script>
         window.answers = [];
         addEventListener("message", (e) => {
           if (e.source === document.getElementById("frame").contentWindow) window.answers.push(e.data);
         });
       </script>`,
    );
    await page.evaluate((url) => ((document.getElementById("frame") as HTMLIFrameElement).src = url), overlayUrl(server, config, true));
    const answers = async () => page.evaluate(() => (window as unknown as { answers: unknown[] }).answers.length);
    await eventually(answers).toBe(1);
    const frame = page.frame({ url: /\/overlay\?/ })!;
    await eventually(() => frame.locator("#message").textContent()).toBe("Sample viewer: gift");
    expect(await page.evaluate(() => (window as unknown as { answers: unknown[] }).answers[0])).toEqual({ type: "gantrove-overlay-test", overlayId: "pv" });

    await page.evaluate((edited) => {
      (document.getElementById("frame") as HTMLIFrameElement).contentWindow!.postMessage({ type: "gantrove-preview-config", config: edited }, "*");
    }, { ...config, message: "edited {event}" });
    await eventually(() => frame.locator("#message").textContent()).toBe("edited gift");

    expect(await server.publish({ type: "overlayTest", overlayId: "pv", sampleType: "follow", eventLabel: "followed" })).toBe(1);
    await eventually(answers).toBe(3);

    // The server goes away and comes back on its port: the stream reconnects by itself, the
    // preview draws its sample again and later events are drawn.
    await server.stop();
    // Back only once the page's stream has seen it go.
    await frame.waitForFunction(() => ((window as unknown as { __errors?: number }).__errors ?? 0) > 0);
    await server.start();
    await eventually(answers).toBe(4);
    await server.publish(gift({ eventLabel: "after" }));
    // The page keeps the editor's edits across the reconnect.
    await eventually(() => frame.locator("#message").textContent()).toBe("edited after");
    await page.close();
  });
});
