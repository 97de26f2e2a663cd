#!/usr/bin/env node
// Makes the five persona style files from the standard voices that kokoro-js ships: each value is
// the weighted sum of the two voices' values at the same place, computed in doubles and written as
// little-endian 32-bit floats (510 rows of 256).
// usage: node ui/speech/tools/blend-personas.mjs [OUT_DIR]   (default ui/speech/assets/personas)
import { readFileSync, writeFileSync, mkdirSync } from "node:fs";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";

const root = join(dirname(fileURLToPath(import.meta.url)), "../../..");
const voices = join(root, "node_modules/kokoro-js/voices");
const kValues = 510 * 256;

const kBlends = {
  sunshine_host: [["af_bella", 0.6], ["af_heart", 0.4]],
  sleepy_sidekick: [["am_adam", 0.7], ["am_onyx", 0.3]],
  theatrical_crooner: [["bm_george", 0.6], ["bm_fable", 0.4]],
  confident_broadcaster: [["am_michael", 0.6], ["am_fenrir", 0.4]],
  eccentric_british_storyteller: [["bf_emma", 0.6], ["bf_isabella", 0.4]],
};

function voice(id) {
  const bytes = readFileSync(join(voices, `${id}.bin`));
  if (bytes.length !== kValues * 4) throw new Error(`${id}.bin has ${bytes.length} bytes, not ${kValues * 4}`);
  return new DataView(bytes.buffer, bytes.byteOffset, bytes.length);
}

function blend(parts) {
  const sources = parts.map(([id, weight]) => [voice(id), weight]);
  const out = new DataView(new ArrayBuffer(kValues * 4));
  for (let i = 0; i < kValues; i++) {
    let sum = 0;
    for (const [data, weight] of sources) sum += weight * data.getFloat32(i * 4, true);
    out.setFloat32(i * 4, sum, true);
  }
  return new Uint8Array(out.buffer);
}

const outDir = process.argv[2] ?? join(root, "ui/speech/assets/personas");
mkdirSync(outDir, { recursive: true });
for (const [id, parts] of Object.entries(kBlends)) writeFileSync(join(outDir, `${id}.bin`), blend(parts));
