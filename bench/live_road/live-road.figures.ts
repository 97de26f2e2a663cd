// The LIVE road under load in the real window: the test-only executable's emitter sends 1,000
// events a second (a fifth of them gifts) through the host's event path while the page holds a
// full history (200) and a saved catalogue of 5,000 gifts, first with the TikTok LIVE page shown,
// then with Home shown. A raw event-stream client on "/events" reads what is published.
//
// Figures, not judgements:
// - listener entry to the publish call, timed in the page: from the first "live-event" listener
//   (a page script registered before the front end's) to the last one (registered after it),
//   which runs as soon as the pipeline's synchronous part, ending with the publish call, returns;
// - host emit to the "/events" line, beside the same figure for a bare listener that republishes
//   the payload (the baseline, same run);
// - the web process main thread's busy share (its CPU time over the wall time) and the p99
//   lateness of a 10 ms probe timer, with the time spent serialising and writing the history
//   and the catalogue shown apart;
// - the web process's resident memory before and after; events in against lines out.
import { afterAll, beforeAll, it } from "vitest";
import type { WebDriver } from "selenium-webdriver";
import { click, close, continuePastPrompt, Driver, seedStorage } from "../../ui/shell/tests/window/harness";
import { emitLive, EventStream, eventsUrl, kLiveKinds, livePayload } from "../../ui/live/tests/window/live-road";
import { appProcesses, kTicksPerSecond, mainThreadTicks, percentile, rssMiB } from "../common/processes";

const kSeconds = Number(process.env.BENCH_SECONDS || 60);
const kBaselineSeconds = Number(process.env.BENCH_BASELINE_SECONDS || 20);
const kPerSecond = 1000;
const kDrainMs = 5_000;
// A trial run may pick its phases: "baseline,live,home".
const kPhases = (process.env.BENCH_PHASES || "baseline,live,home").split(",");

let driver: Driver;
let session: WebDriver;
let stream: EventStream;

// ---- Figures ----------------------------------------------------------------------------------

const ms = (value: number) => `${value.toFixed(2)} ms`;

// ---- The page's own probes ---------------------------------------------------------------------

// Installed after start-up: the last "live-event" listener, the 10 ms probe timer, and timing of
// the serialisation and writing of the history and the catalogue.
const kInstall = `
  const bench = { exits: [], late: [], history: 0, catalog: 0, historyWrites: 0, catalogWrites: 0 };
  window.__bench = bench;
  window.__GANTROVE__.listen('live-event', () => { bench.exits.push(performance.now()); });
  let due = performance.now() + 10;
  const tick = () => { const now = performance.now(); bench.late.push(now - due); due = now + 10; setTimeout(tick, 10); };
  setTimeout(tick, 10);
  const stringify = JSON.stringify;
  let serialising = 0;
  JSON.stringify = function (...args) {
    const start = performance.now();
    try { return stringify.apply(this, args); } finally { serialising = performance.now() - start; }
  };
  const setItem = Storage.prototype.setItem;
  Storage.prototype.setItem = function (key, value) {
    const start = performance.now();
    try { return setItem.call(this, key, value); } finally {
      const spent = performance.now() - start + serialising;
      serialising = 0;
      if (key.startsWith('gantrove.events')) { bench.history += spent; bench.historyWrites++; }
      else if (key.startsWith('gantrove.gift-catalog.')) { bench.catalog += spent; bench.catalogWrites++; }
    }
  };
  window.__GANTROVE__.listen('bench-live-event', (message) => {
    window.__GANTROVE__.invoke('publish_overlay_event', { event: message.payload }).catch(() => {});
  });`;

interface PageFigures {
  entries: number[];
  exits: number[];
  late: number[];
  history: number;
  catalog: number;
  historyWrites: number;
  catalogWrites: number;
}

const kTake = `
  const b = window.__bench;
  const out = { entries: window.__liveProbe.entries.splice(0), exits: b.exits.splice(0), late: b.late.splice(0),
    history: b.history, catalog: b.catalog, historyWrites: b.historyWrites, catalogWrites: b.catalogWrites };
  b.history = b.catalog = b.historyWrites = b.catalogWrites = 0;
  return out;`;

// ---- Storage at its caps ------------------------------------------------------------------------

function seededStorage(): Record<string, string> {
  const history = Array.from({ length: 200 }, (_, i) => ({
    id: String(1_700_000_000_000 + i), type: kLiveKinds[i % 7], username: `viewer${i}`, nickname: `Viewer ${i}`,
    timestamp: 1_700_000_000_000 + i, test: false, message: "hello there", quantity: 1,
  }));
  const gifts = Array.from({ length: 5000 }, (_, i) => ({
    id: String(i + 1), name: `Gift number ${i + 1}`, coins: i + 1,
    icon: `https://p16-webcast.example/img/gift/${String(i + 1).padStart(6, "0")}/` + "x".repeat(100) + ".png",
    lastSeen: 0, confirmedRemoved: false,
  }));
  return { "gantrove.events.default": JSON.stringify(history), "gantrove.gift-catalog.default": JSON.stringify(gifts) };
}

// Ten payloads, two of them gifts of saved ids.
function mixedScript(event: string) {
  const types = ["gift", "comment", "like", "join", "follow", "gift", "comment", "like", "join", "share"];
  return types.map((type, i) => ({ event, payload: livePayload(type, type === "gift" ? { giftId: String(1 + i), quantity: 2 } : {}) }));
}

// ---- One phase ----------------------------------------------------------------------------------

interface Phase {
  name: string;
  event: string;
  seconds: number;
}

async function runPhase({ name, event, seconds }: Phase): Promise<void> {
  const { app, web } = appProcesses();
  const rssBefore = web.map(rssMiB);
  const ticksBefore = web.map(mainThreadTicks);
  const hostTicksBefore = mainThreadTicks(app);
  const linesBefore = stream.of(...kLiveKinds).length;
  await session.executeScript(kTake);
  const started = performance.now();

  const count = seconds * kPerSecond;
  const answer = await emitLive(session, { events: mixedScript(event), count, perSecond: kPerSecond, stamp: "nickname", times: true });
  // Lines still on their way come within seconds; a line the stream's buffer dropped never does.
  await stream.waitFor(linesBefore + count, kDrainMs, kLiveKinds).catch(() => {});
  const wall = (performance.now() - started) / 1000;
  const ticksAfter = web.map(mainThreadTicks);
  const hostTicks = mainThreadTicks(app) - hostTicksBefore;
  const lines = stream.of(...kLiveKinds).slice(linesBefore);
  const page = await session.executeScript<PageFigures>(kTake);

  const emitted = answer.microseconds!;
  const latency = lines.map((line) => (line.at - emitted[Number(line.event.nickname)]!) / 1000);
  const stamps = lines.map((line) => Number(line.event.nickname));
  const inOrder = stamps.every((stamp, i) => i === 0 || stamp > stamps[i - 1]!);
  const listener = page.exits.map((exit, i) => exit - page.entries[i]!);
  console.log(`\n== ${name}: ${answer.emitted} events in ${seconds} s (${kPerSecond}/s, 20 % gifts)`);
  console.log(`events in ${answer.emitted}, lines out ${lines.length}, in order: ${inOrder}, wall ${wall.toFixed(1)} s`);
  console.log(`host emit to "/events" line: p50 ${ms(percentile(latency, 50))}, p99 ${ms(percentile(latency, 99))}`);
  const busy = web.map((_, i) => (ticksAfter[i]! - ticksBefore[i]!) / kTicksPerSecond / wall);
  // CPU time per 1,000 events does not depend on how long the run waited for the last lines.
  const perThousand = (ticks: number) => `${((ticks / kTicksPerSecond) * 1e6 / answer.emitted).toFixed(0)} ms CPU per 1,000 events`;
  console.log(`web process main thread busy: ${busy.map((b) => `${(b * 100).toFixed(1)} %`).join(", ")} (${web.map((_, i) => perThousand(ticksAfter[i]! - ticksBefore[i]!)).join(", ")})`);
  console.log(`host main thread busy: ${((hostTicks / kTicksPerSecond / wall) * 100).toFixed(1)} % (${perThousand(hostTicks)})`);
  console.log(`10 ms probe timer lateness: p50 ${ms(percentile(page.late, 50))}, p99 ${ms(percentile(page.late, 99))}`);
  if (event === "live-event") {
    console.log(`listener entry to publish call (page): p50 ${ms(percentile(listener, 50))}, p99 ${ms(percentile(listener, 99))} over ${listener.length} events`);
    const share = (spent: number) => `${((spent / 1000 / wall) * 100).toFixed(1)} % of the wall time`;
    console.log(`history writes: ${page.historyWrites}, ${ms(page.history / Math.max(1, page.historyWrites))} each, ${share(page.history)}`);
    console.log(`catalogue writes: ${page.catalogWrites}, ${ms(page.catalog / Math.max(1, page.catalogWrites))} each, ${share(page.catalog)}`);
  }
  const rssAfter = web.map(rssMiB);
  console.log(`web process memory: ${rssBefore.map((r) => r.toFixed(0)).join(", ")} MiB before, ${rssAfter.map((r) => r.toFixed(0)).join(", ")} MiB after`);
}

beforeAll(async () => {
  driver = await Driver.start();
  session = await driver.open(["--live-probe"]);
  await session.manage().setTimeouts({ script: (Math.max(kSeconds, kBaselineSeconds) + 120) * 1000 });
  await continuePastPrompt(session);
  await seedStorage(session, seededStorage());
  await continuePastPrompt(session);
  await session.executeScript(kInstall);
  stream = await EventStream.open(await eventsUrl(session));
}, 180_000);

afterAll(async () => {
  stream?.close();
  if (session) await close(session);
  driver?.stop();
});

it("the LIVE road at 1,000 events a second", async () => {
  await click(session, '.nav-item[data-view="TikTok LIVE"]');
  if (kPhases.includes("baseline"))
    await runPhase({ name: "baseline: a bare listener republishes each payload", event: "bench-live-event", seconds: kBaselineSeconds });
  if (kPhases.includes("live")) await runPhase({ name: "TikTok LIVE page shown", event: "live-event", seconds: kSeconds });
  await click(session, '.nav-item[data-view="Home"]');
  if (kPhases.includes("home")) await runPhase({ name: "Home shown", event: "live-event", seconds: kSeconds });
}, (2 * kSeconds + kBaselineSeconds) * 1000 + 600_000);
