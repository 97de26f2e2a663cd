// protobufjs side of the webcast decode benchmark. Reads the corpus written by the C++ benchmark
// (records of: u8 type index, u32 little-endian length, payload), decodes every payload with
// protobufjs from the same schema file for a fixed time, and prints one JSON line of figures.
// Usage: node bench.mjs SCHEMA CORPUS SECONDS
import { readFileSync } from "node:fs";
import protobuf from "protobufjs";

const [schemaPath, corpusPath, secondsArg] = process.argv.slice(2);
const seconds = Number(secondsArg || "2");
const root = protobuf.loadSync(schemaPath);
const typeNames = [
  "WebcastChatMessage", "WebcastGiftMessage", "WebcastLikeMessage", "WebcastMemberMessage",
  "WebcastSocialMessage", "WebcastRoomUserSeqMessage",
];
const types = typeNames.map((n) => root.lookupType("webcast." + n));

const data = readFileSync(corpusPath);
const corpus = [];
let bytes = 0;
for (let at = 0; at < data.length; ) {
  const type = data[at];
  const length = data.readUInt32LE(at + 1);
  corpus.push([types[type], data.subarray(at + 5, at + 5 + length)]);
  bytes += length;
  at += 5 + length;
}

function pass() {
  let sink = 0;
  for (const [type, payload] of corpus) sink += type.decode(payload) ? 1 : 0;
  return sink;
}

for (let i = 0; i < 3; i++) pass();  // warm-up: let the engine compile the decoders
let best = Infinity;
const deadline = performance.now() + seconds * 1000;
while (performance.now() < deadline) {
  const start = performance.now();
  pass();
  best = Math.min(best, (performance.now() - start) / 1000);
}
console.log(JSON.stringify({ mb_per_s: bytes / best / 1e6, msgs_per_s: corpus.length / best }));
