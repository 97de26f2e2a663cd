// How long OBS takes to start a sound the window has started: a sound alert fires on a LIVE event
// from the test-only executable's emitter; the window plays the library file at once, and OBS's
// screen-1 page (Debian's Chromium) plays it from the overlay server's media store, after a first
// upload through the host's HTTP plug-in when the store does not hold it yet.
//
// Figures, not judgements, each from the window's "playing" to the page's "playing":
// - a stored id (the baseline, same run): the second and later plays of a 1 MiB WAV;
// - first uploads of WAVs of 1 MiB, 25 MiB and 50 MiB.
// A play whose upload fails is shown with the window's toast and the time it took to appear.
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, it } from "vitest";
import { click } from "../../ui/shell/tests/window/harness";
import { playingAt, sizedWav, SoundRoad, type PlayedThrough } from "../../ui/sounds/tests/window/sound-road";
import { percentile } from "../common/processes";

const kStoredRuns = Number(process.env.BENCH_RUNS || 5);
// A 50 MiB upload on a loaded machine: allow minutes, not seconds.
const kPlayTimeoutMs = 300_000;

let road: SoundRoad;
const work = mkdtempSync(join(tmpdir(), "gantrove-sound-figures-"));
const sizes: [string, number, string, string][] = [
  // label, bytes, alert trigger, event that fires it
  ["1 MiB", 1 << 20, "Share", "share"],
  ["25 MiB", 25 << 20, "Any Gift", "gift"],
  ["50 MiB", 50 << 20, "Super Fan", "subscribe"],
];

beforeAll(async () => {
  const appTemp = join(work, "app");
  mkdirSync(appTemp);
  road = await SoundRoad.start(appTemp);
  await click(road.session, '.nav-item[data-view="Sound effects"]');
  for (const [label, bytes, trigger] of sizes) {
    const file = join(work, `${label.replace(" ", "-")}.wav`);
    sizedWav(file, bytes);
    await road.createAlert(file, trigger);
  }
});

afterAll(async () => {
  await road?.stop();
  rmSync(work, { recursive: true, force: true });
});

function line(label: string, played: PlayedThrough): string {
  const started = playingAt(played.local)!;
  const after = played.obs
    ? `OBS playing after ${playingAt(played.obs)! - started} ms`
    : `no OBS sound; after ~${played.toastAt - started} ms the toast "${played.toast}"`;
  return `${label.padEnd(26)} window playing ${started - played.emitted} ms after the event; ${after}`;
}

it("prints how long OBS takes to start a sound after the window", async () => {
  const lines: string[] = [];
  lines.push(line("first upload, 1 MiB WAV", await road.playThrough("share", kPlayTimeoutMs)));
  const stored: number[] = [];
  for (let run = 0; run < kStoredRuns; run += 1) {
    const played = await road.playThrough("share", kPlayTimeoutMs);
    if (played.obs) stored.push(playingAt(played.obs)! - playingAt(played.local)!);
    else lines.push(line("stored id, 1 MiB WAV", played));
  }
  if (stored.length) lines.push(`${"stored id, 1 MiB WAV".padEnd(26)} OBS playing after ${percentile(stored, 50)} ms (median of ${stored.length}: ${stored.join(", ")})`);
  for (const [label, , , event] of sizes.slice(1)) lines.push(line(`first upload, ${label} WAV`, await road.playThrough(event, kPlayTimeoutMs)));
  console.log(`Sound output, window to OBS:\n  ${lines.join("\n  ")}`);
});
