// @vitest-environment node
import { describe, expect, it } from "vitest";
import { execFileSync } from "node:child_process";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { PERSONAS, VOICES } from "../voices";

const assets = fileURLToPath(new URL("../assets/", import.meta.url));

describe("speech assets", () => {
  it("the persona style files are the committed script's blends of the shipped voices, byte for byte", () => {
    const out = mkdtempSync(join(tmpdir(), "personas-"));
    try {
      execFileSync(process.execPath, [fileURLToPath(new URL("../tools/blend-personas.mjs", import.meta.url)), out]);
      for (const { id } of PERSONAS) {
        const committed = readFileSync(join(assets, "personas", `${id}.bin`));
        expect(committed.length, id).toBe(510 * 256 * 4);
        expect(committed.equals(readFileSync(join(out, `${id}.bin`))), id).toBe(true);
      }
    } finally {
      rmSync(out, { recursive: true, force: true });
    }
  });

  it("every voice has a preview clip: PCM WAV, 44-byte header, one channel, 24,000 Hz, 16 bit", () => {
    for (const { id } of VOICES) {
      const wav = readFileSync(join(assets, "previews", `${id}.wav`));
      const header = {
        riff: wav.toString("latin1", 0, 4),
        wave: wav.toString("latin1", 8, 12),
        format: wav.readUInt16LE(20),
        channels: wav.readUInt16LE(22),
        rate: wav.readUInt32LE(24),
        bits: wav.readUInt16LE(34),
        data: wav.toString("latin1", 36, 40),
        size: wav.readUInt32LE(40) + 44,
      };
      expect(header, id).toEqual({ riff: "RIFF", wave: "WAVE", format: 1, channels: 1, rate: 24_000, bits: 16, data: "data", size: wav.length });
    }
  });
});
