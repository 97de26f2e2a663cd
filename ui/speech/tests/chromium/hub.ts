// Loopback servers for speech tests: a stand-in model hub with a tiny model (made by
// make-model.py), a character tokenizer and kokoro-js's voices, and a file server for the built
// front end. Both answer on 127.0.0.1 only and log what they were asked.
import { execFileSync } from "node:child_process";
import { createServer, type Server } from "node:http";
import { mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { tmpdir } from "node:os";
import { extname, join, normalize } from "node:path";
import { fileURLToPath } from "node:url";

const kRoot = fileURLToPath(new URL("../../../../", import.meta.url));
export const kRepositoryPath = "/onnx-community/Kokoro-82M-v1.0-ONNX/resolve/main/";

// Every character a phonemiser may give (ASCII, Latin letters, IPA and modifier letters,
// punctuation); "$" is id 0 and marks both ends of every text.
function characterTokenizer(): object {
  const vocab: Record<string, number> = { $: 0 };
  const ranges = [[0x20, 0x7e], [0xa0, 0x24f], [0x250, 0x36f], [0x1d00, 0x1dbf], [0x2010, 0x2027]];
  for (const [from, to] of ranges) for (let c = from!; c <= to!; c++) vocab[String.fromCodePoint(c)] ??= Object.keys(vocab).length;
  const end = { SpecialToken: { id: "$", type_id: 0 } };
  return {
    version: "1.0",
    added_tokens: [],
    normalizer: null,
    pre_tokenizer: { type: "Split", pattern: { Regex: "." }, behavior: "Isolated", invert: true },
    model: { vocab },
    post_processor: {
      type: "TemplateProcessing",
      single: [end, { Sequence: { id: "A", type_id: 0 } }, end],
      pair: [end, { Sequence: { id: "A", type_id: 0 } }, { Sequence: { id: "B", type_id: 0 } }, end],
      special_tokens: { $: { id: "$", ids: [0], tokens: ["$"] } },
    },
    decoder: null,
  };
}

// The model repository's files in a fresh directory.
export function makeRepository(): string {
  const dir = mkdtempSync(join(tmpdir(), "speech-hub-"));
  mkdirSync(join(dir, "onnx"));
  execFileSync("/usr/bin/python3", [fileURLToPath(new URL("./make-model.py", import.meta.url)), join(dir, "onnx/model_quantized.onnx")]);
  writeFileSync(join(dir, "config.json"), JSON.stringify({ model_type: "style_text_to_speech_2" }));
  writeFileSync(join(dir, "tokenizer.json"), JSON.stringify(characterTokenizer()));
  writeFileSync(join(dir, "tokenizer_config.json"), JSON.stringify({ model_max_length: 512, unk_token: "$", pad_token: "$" }));
  return dir;
}

export function removeRepository(dir: string): void {
  rmSync(dir, { recursive: true, force: true });
}

export function voiceData(voice: string): Float32Array {
  const bytes = readFileSync(join(kRoot, "node_modules/kokoro-js/voices", `${voice}.bin`));
  return new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
}

export function personaData(persona: string): Float32Array {
  const bytes = readFileSync(join(kRoot, "ui/speech/assets/personas", `${persona}.bin`));
  return new Float32Array(bytes.buffer, bytes.byteOffset, bytes.length / 4);
}

const kTypes: Record<string, string> = {
  ".html": "text/html",
  ".js": "text/javascript",
  ".wasm": "application/wasm",
  ".json": "application/json",
  ".wav": "audio/wav",
};

abstract class LoopbackServer {
  readonly requests: string[] = [];
  private server: Server | undefined;
  port = 0;

  protected abstract file(path: string): string | undefined;

  async start(port = 0): Promise<void> {
    const server = createServer((request, response) => {
      const path = decodeURIComponent(new URL(request.url ?? "/", "http://127.0.0.1").pathname);
      this.requests.push(path);
      response.setHeader("Access-Control-Allow-Origin", "*");
      const failure = this.failure(path);
      const file = failure === undefined ? this.file(path) : undefined;
      if (file === undefined || !existsSync(file)) {
        response.writeHead(failure ?? 404).end();
        return;
      }
      response.writeHead(200, { "Content-Type": kTypes[extname(file)] ?? "application/octet-stream" }).end(readFileSync(file));
    });
    await new Promise<void>((resolve, reject) => {
      server.once("error", reject);
      server.listen(port, "127.0.0.1", resolve);
    });
    const address = server.address();
    this.port = typeof address === "object" && address ? address.port : port;
    this.server = server;
  }

  async stop(): Promise<void> {
    const server = this.server;
    this.server = undefined;
    server?.closeAllConnections();
    await new Promise((resolve) => (server ? server.close(resolve) : resolve(undefined)));
  }

  protected failure(_path: string): number | undefined {
    return undefined;
  }
}

export class StandInHub extends LoopbackServer {
  // Path → status answered (once) instead of the file.
  readonly failOnce = new Map<string, number>();

  constructor(private readonly repository: string) {
    super();
  }

  protected override failure(path: string): number | undefined {
    const status = this.failOnce.get(path);
    this.failOnce.delete(path);
    return status;
  }

  protected file(path: string): string | undefined {
    if (!path.startsWith(kRepositoryPath)) return undefined;
    const name = path.slice(kRepositoryPath.length);
    if (name.startsWith("voices/")) return join(kRoot, "node_modules/kokoro-js", normalize(name));
    return ["config.json", "tokenizer.json", "tokenizer_config.json", "onnx/model_quantized.onnx"].includes(name)
      ? join(this.repository, name)
      : undefined;
  }
}

// The built front end, plus an empty page that tests drive.
export class FrontEndServer extends LoopbackServer {
  constructor(private readonly dist: string) {
    super();
  }

  protected file(path: string): string | undefined {
    if (path === "/blank.html") return join(kRoot, "ui/speech/tests/chromium/blank.html");
    const name = normalize(path).replace(/^\/+/, "");
    return name.startsWith("assets/") ? join(this.dist, name) : undefined;
  }
}
