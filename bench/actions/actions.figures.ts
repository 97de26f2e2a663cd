// Actions under load in the real window: the test-only executable's emitter sends 1,000 follows a
// second through the host's event path, first with no saved actions, then with 50 (one of them on
// follows, its first step a keystroke to the recording X client, which holds the focus), then with
// the 50 again and a mark per follow for the timing. Then a global shortcut pressed through XTest,
// round by round against "simulate_keystroke" called straight from the page.
//
// Figures, not judgements:
// - listener entry to the first step's "simulate_keystroke" call. The bridge is sealed, so the
//   call is not seen in the page; it is made inside the front end's listener, so the time from the
//   first "live-event" listener (a page script registered before the front end's) to the last one
//   (registered after it) bounds it from above. The host's log of calls and of a mark the last
//   listener sets tells which events made a call (messages reach the host in the order they are
//   sent). The host's receipt of the call is shown too (wall clocks of page and host). The marks
//   load the host (a command per follow), so runs, dropped follows and busy shares are taken from
//   the phases without them; the page's clock counts whole milliseconds;
// - follows that found the action running (dropped), as follows less calls made;
// - the main threads' busy shares (CPU time over the wall time) of the web process and the host;
// - shortcut pressed at the recording client to its step's key arriving there (one clock), beside
//   "simulate_keystroke" called from the page to the key arriving (wall clocks of page and client).
import { afterAll, beforeAll, it } from "vitest";
import type { WebDriver } from "selenium-webdriver";
import { close, continuePastPrompt, Driver, kSoon, seedStorage } from "../../ui/shell/tests/window/harness";
import { emitLive, invokeInPage, livePayload } from "../../ui/live/tests/window/live-road";
import { KeyClient } from "../../ui/actions/tests/window/key-client";
import { appProcesses, kTicksPerSecond, mainThreadTicks, percentile } from "../common/processes";

const kSeconds = Number(process.env.BENCH_SECONDS || 60);
const kPresses = Number(process.env.BENCH_PRESSES || 200);
const kPerSecond = 1000;
const kDrainMs = 10_000;
const kShortcut = { chord: "Ctrl+Shift+F9", accelerator: "CommandOrControl+Shift+F9", xtest: "ctrl+shift+F9" };

let driver: Driver;
let session: WebDriver;
let keys: KeyClient;

// ---- Figures ----------------------------------------------------------------------------------

const ms = (value: number) => `${value.toFixed(2)} ms`;
const spread = (values: number[]) => `p50 ${ms(percentile(values, 50))}, p99 ${ms(percentile(values, 99))} over ${values.length}`;

// ---- The page's probes ------------------------------------------------------------------------

// After every load: the last "live-event" listener (its time, and a mark to the host's log) and
// every toast text.
const kInstall = `
  const bench = { exits: [], seq: 0, marks: false, toasts: [] };
  window.__bench = bench;
  window.__GANTROVE__.listen('live-event', () => {
    bench.exits.push(performance.now());
    if (bench.marks) window.__GANTROVE__.invoke('test_mark', { seq: bench.seq++ }).catch(() => {});
  });
  new MutationObserver((records) => {
    for (const record of records) for (const node of record.addedNodes) bench.toasts.push(node.textContent);
  }).observe(document.getElementById('toast'), { childList: true });`;

const kTake = `
  const b = window.__bench;
  b.seq = 0;
  b.marks = arguments[0];
  return { entries: window.__liveProbe.entries.splice(0), exits: b.exits.splice(0), origin: performance.timeOrigin };`;

type LogEntry = { mark: number; us: number } | { keystroke: string; us: number };

function commandLog(): Promise<LogEntry[]> {
  return invokeInPage<LogEntry[]>(session, "test_command_log");
}

// ---- Saved actions ----------------------------------------------------------------------------

function action(i: number, fields: Record<string, unknown>, steps: [string, string][]) {
  return {
    id: `bench-${i}`, name: `Action ${i}`, trigger: "gift", triggerMode: "all", enabled: true, minGiftQuantity: 1,
    giftMatchType: "any_gift", minGiftCoins: 1, giftId: "", giftName: "", hotkey: "", cooldownSeconds: 0,
    steps: steps.map(([type, value], n) => ({ id: `bench-${i}-${n}`, type, value })),
    ...fields,
  };
}

// One enabled action on follows, one manual action on the shortcut, and 48 others: on the other
// events, manual, and disabled ones on follows.
function fiftyActions(): unknown[] {
  const others = ["gift", "comment", "like", "join", "share", "subscribe", "manual", "follow"];
  const filler: [string, string][] = [["notification", "{nickname} {event}."], ["delay", "1"], ["keystroke", "F8"]];
  return [
    action(0, { trigger: "follow" }, [["keystroke", "F7"], ["notification", "{nickname} followed."]]),
    action(1, { trigger: "manual", hotkey: kShortcut.chord, name: "Shortcut" }, [["keystroke", "F6"]]),
    ...Array.from({ length: 48 }, (_, i) => {
      const trigger = others[i % others.length]!;
      return action(i + 2, { trigger, enabled: trigger !== "follow" }, filler);
    }),
  ];
}

// ---- Follows ----------------------------------------------------------------------------------

async function load(items: Record<string, string>): Promise<void> {
  await seedStorage(session, items);
  await continuePastPrompt(session);
  await session.executeScript(kInstall);
  await keys.focusSelf();
}

async function followPhase(name: string, withActions: boolean, marks: boolean): Promise<void> {
  const { app, web } = appProcesses();
  const keysBefore = keys.presses("F7").length;
  await session.executeScript(kTake, marks);
  await commandLog();
  const ticksBefore = web.map(mainThreadTicks);
  const hostTicksBefore = mainThreadTicks(app);
  const started = performance.now();
  const count = kSeconds * kPerSecond;
  const answer = await emitLive(session, {
    events: [{ event: "live-event", payload: livePayload("follow") }], count, perSecond: kPerSecond, stamp: "nickname",
  });
  const deadline = Date.now() + kDrainMs;
  while (Date.now() < deadline && (await session.executeScript<number>("return window.__bench.exits.length")) < count)
    await new Promise((resolve) => setTimeout(resolve, 100));
  const wall = (performance.now() - started) / 1000;
  const ticksAfter = web.map(mainThreadTicks);
  const hostTicks = mainThreadTicks(app) - hostTicksBefore;
  const page = await session.executeScript<{ entries: number[]; exits: number[]; origin: number }>(kTake, false);
  const log = await commandLog();

  console.log(`\n== ${name}: ${answer.emitted} follows in ${kSeconds} s (${kPerSecond}/s)`);
  console.log(`listener entries ${page.entries.length}, listener exits ${page.exits.length}, wall ${wall.toFixed(1)} s`);
  const busy = web.map((_, i) => (ticksAfter[i]! - ticksBefore[i]!) / kTicksPerSecond / wall);
  console.log(`web process main thread busy: ${busy.map((b) => `${(b * 100).toFixed(1)} %`).join(", ")}`);
  console.log(`host main thread busy: ${((hostTicks / kTicksPerSecond / wall) * 100).toFixed(1)} %`);
  const listener = page.exits.map((exit, i) => exit - page.entries[i]!);
  console.log(`listener entry to exit, every follow: ${spread(listener)}`);
  if (!withActions) return;

  // A call logged after mark k - 1 was made in the listener of follow k.
  const calls: { event: number; us: number }[] = [];
  let marked = -1;
  for (const entry of log) {
    if ("mark" in entry) marked = entry.mark;
    else if (entry.keystroke === "F7") calls.push({ event: marked + 1, us: entry.us });
  }
  console.log(`follows that ran the action ${calls.length}, dropped (found it running) ${answer.emitted - calls.length}`);
  if (marks) {
    const bounded = calls.map((call) => page.exits[call.event]! - page.entries[call.event]!).filter(Number.isFinite);
    const received = calls.map((call) => call.us / 1000 - (page.origin + page.entries[call.event]!)).filter(Number.isFinite);
    console.log(`listener entry to the first step's "simulate_keystroke" call (at most): ${spread(bounded)}`);
    console.log(`listener entry to the host's receipt of that call: ${spread(received)}`);
  }
  await keys.waitForPresses("F7", keysBefore + calls.length).catch(() => {});
  console.log(`F7 presses at the recording client: ${keys.presses("F7").length - keysBefore} (${calls.length} calls)`);
}

// ---- Shortcuts --------------------------------------------------------------------------------

function shortcutRuns(): Promise<number> {
  return session.executeScript<number>("return window.__bench.toasts.filter((t) => t === '“Shortcut” finished.').length");
}

async function shortcutRounds(): Promise<void> {
  await session.wait(
    () => invokeInPage<boolean>(session, "plugin:global-shortcut|is_registered", { shortcut: kShortcut.accelerator }),
    kSoon,
    "the shortcut was never registered",
  );
  await keys.focusSelf();
  const viaShortcut: number[] = [];
  const direct: number[] = [];
  for (let round = 0; round < kPresses; ++round) {
    let seen = keys.presses("F6").length;
    const runs = await shortcutRuns();
    const pressed = await keys.press(kShortcut.xtest);
    const arrived = await keys.waitForPresses("F6", seen + 1);
    viaShortcut.push((arrived[seen]!.at - pressed) / 1000);
    // The run has ended before the next press, or that press would find it running.
    await session.wait(async () => (await shortcutRuns()) > runs, kSoon);

    seen = keys.presses("F6").length;
    const called = await session.executeAsyncScript<number>(
      `const done = arguments[arguments.length - 1];
       const at = performance.timeOrigin + performance.now();
       window.__GANTROVE__.invoke('simulate_keystroke', { chord: 'F6' }).then(() => done(at), () => done(NaN));`,
    );
    const key = (await keys.waitForPresses("F6", seen + 1))[seen]!;
    direct.push(key.at / 1000 - called);
  }
  console.log(`\n== ${kPresses} rounds: a shortcut pressed through XTest, then "simulate_keystroke" from the page`);
  console.log(`shortcut pressed to its step's key at the recording client: ${spread(viaShortcut)}`);
  console.log(`"simulate_keystroke" called in the page to the key at the recording client: ${spread(direct)}`);
}

beforeAll(async () => {
  driver = await Driver.start();
  session = await driver.open(["--live-probe", "--command-probe"]);
  await session.manage().setTimeouts({ script: (kSeconds + 120) * 1000 });
  await continuePastPrompt(session);
  keys = await KeyClient.start();
}, 180_000);

afterAll(async () => {
  keys?.stop();
  if (session) await close(session);
  driver?.stop();
});

it("actions at 1,000 follows a second, and global shortcuts", async () => {
  await load({});
  await followPhase("no saved actions", false, false);
  await load({ "gantrove.automations.default": JSON.stringify(fiftyActions()) });
  await followPhase("50 saved actions, one on follows", true, false);
  await followPhase("50 saved actions, one on follows, a mark per follow", true, true);
  await shortcutRounds();
}, (3 * kSeconds + 1200) * 1000);
