// The speech worker's entry: the real speech library behind the worker's logic.
// (1) Stream iteration first: the phonemiser needs it while it starts.
import "./stream-iteration";
import { KokoroTTS } from "kokoro-js";
import { env, RawAudio, Tensor } from "@huggingface/transformers";
// This version of the runtime exports no .wasm, so the file is named by its path.
import runtimeWasm from "../../node_modules/onnxruntime-web/dist/ort-wasm-simd-threaded.jsep.wasm?url";
import { kModelRepository, SpeechWorkerCore, voiceFetch, type SpeechModel } from "./worker-core";
import { kPersonaStyleUrls } from "./persona-assets";

declare const __GANTROVE_SPEECH_HUB__: string;

// (2) The runtime's WebAssembly comes from the embedded asset only: the library points it at a
// CDN when it loads.
const onnx = env.backends.onnx as { wasm: { wasmPaths?: unknown } };
onnx.wasm.wasmPaths = { wasm: new URL(runtimeWasm, self.location.href).href };
// (3) The model hub, fixed by the build.
env.remoteHost = __GANTROVE_SPEECH_HUB__;
// (4) The library's own voice downloads go to the same hub.
self.fetch = voiceFetch(self.fetch.bind(self), __GANTROVE_SPEECH_HUB__);

const core = new SpeechWorkerCore({
  library: {
    loadModel: async (onProgress) =>
      (await KokoroTTS.from_pretrained(kModelRepository, {
        dtype: "q8",
        device: "wasm",
        progress_callback: (report) => onProgress(report as { status: string; progress?: number }),
      })) as unknown as SpeechModel,
    floatTensor: (data, dims) => new Tensor("float32", data, dims),
    rawAudio: (samples, sampleRate) => new RawAudio(samples, sampleRate),
  },
  fetch: (url) => fetch(url),
  post: (reply, transfer) => self.postMessage(reply, { transfer: transfer ?? [] }),
  personaUrls: Object.fromEntries(
    Object.entries(kPersonaStyleUrls).map(([id, url]) => [id, new URL(url, self.location.href).href]),
  ),
});

self.addEventListener("message", (event: MessageEvent) => void core.receive(event.data));
