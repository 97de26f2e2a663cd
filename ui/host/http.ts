// The HTTP plug-in: requests the host makes for the page, outside the page's cross-origin rules
// but inside the calling window's URL scope. A request is made, sent, and its body read piece by
// piece; cancelling it stops the host's request at once.
import { invoke } from "./bridge";

interface ClientConfig {
  method: string;
  url: string;
  headers: [string, string][];
  // The body as base64 text.
  data: string | null;
  connectTimeout: number | null;
}

interface ResponseHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

declare module "./commands" {
  interface Commands {
    "plugin:http|fetch": { args: { clientConfig: ClientConfig }; result: number };
    "plugin:http|fetch_send": { args: { rid: number }; result: ResponseHead };
    "plugin:http|fetch_read_body": { args: { rid: number }; result: { data: string; done: boolean } };
    "plugin:http|fetch_cancel": { args: { rid: number }; result: null };
    "plugin:http|fetch_cancel_body": { args: { rid: number }; result: null };
  }
}

export interface HostRequest {
  method?: string;
  headers?: [string, string][];
  body?: string | null;
  // Milliseconds to wait for the connection.
  connectTimeout?: number;
  // Aborting cancels the host's request; the call then rejects with an "AbortError".
  signal?: AbortSignal;
  // A longer body cancels the request and rejects the call.
  maxBodyBytes?: number;
}

export interface HostResponse {
  status: number;
  ok: boolean;
  url: string;
  headers: [string, string][];
  body: Uint8Array;
}

export const kDefaultMaxBodyBytes = 16 << 20;

function toBase64(bytes: Uint8Array): string {
  let text = "";
  for (let i = 0; i < bytes.length; i += 0x8000) text += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(text);
}

function fromBase64(text: string): Uint8Array {
  const raw = atob(text);
  const bytes = new Uint8Array(raw.length);
  for (let i = 0; i < raw.length; i++) bytes[i] = raw.charCodeAt(i);
  return bytes;
}

function aborted(): DOMException {
  return new DOMException("The request was aborted.", "AbortError");
}

async function readBody(rid: number, limit: number): Promise<Uint8Array> {
  const pieces: Uint8Array[] = [];
  let size = 0;
  for (;;) {
    const piece = await invoke("plugin:http|fetch_read_body", { rid });
    if (piece.data) {
      const bytes = fromBase64(piece.data);
      size += bytes.length;
      if (size > limit) {
        invoke("plugin:http|fetch_cancel_body", { rid }).catch(() => {});
        throw new Error("The answer is too large.");
      }
      pieces.push(bytes);
    }
    if (piece.done) break;
  }
  const body = new Uint8Array(size);
  let at = 0;
  for (const piece of pieces) {
    body.set(piece, at);
    at += piece.length;
  }
  return body;
}

// Makes one request through the host and reads its whole answer.
export async function hostFetch(url: string, request: HostRequest = {}): Promise<HostResponse> {
  const { signal } = request;
  if (signal?.aborted) throw aborted();
  const clientConfig: ClientConfig = {
    method: request.method ?? "GET",
    url,
    headers: request.headers ?? [],
    data: request.body == null ? null : toBase64(new TextEncoder().encode(request.body)),
    connectTimeout: request.connectTimeout ?? null,
  };
  const rid = await invoke("plugin:http|fetch", { clientConfig });
  const cancel = () => void invoke("plugin:http|fetch_cancel", { rid }).catch(() => {});
  if (signal?.aborted) {
    cancel();
    throw aborted();
  }
  signal?.addEventListener("abort", cancel, { once: true });
  try {
    const head = await invoke("plugin:http|fetch_send", { rid });
    const body = await readBody(rid, request.maxBodyBytes ?? kDefaultMaxBodyBytes);
    return { status: head.status, ok: head.status >= 200 && head.status < 300, url: head.url, headers: head.headers, body };
  } catch (error) {
    throw signal?.aborted ? aborted() : error;
  } finally {
    signal?.removeEventListener("abort", cancel);
  }
}
