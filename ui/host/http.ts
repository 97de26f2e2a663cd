// The "http" plug-in: requests the host makes for the page, outside the page's cross-origin rules
// but inside the window's URL scope. A request is made in steps: "fetch" checks it and answers an
// id, "fetch_send" sends it and answers the response head, "fetch_read_body" answers the body piece
// by piece (base64), "fetch_cancel" stops it at once.
import { invoke } from "./bridge";

export interface HttpClientConfig {
  method: string;
  url: string;
  headers: [string, string][];
  // The body as base64, or null.
  data: string | null;
  connectTimeout: number | null;
}

export interface HttpResponseHead {
  status: number;
  statusText: string;
  url: string;
  headers: [string, string][];
  rid: number;
}

declare module "./commands" {
  interface Commands {
    "plugin:http|fetch": { args: { clientConfig: HttpClientConfig }; result: number };
    "plugin:http|fetch_send": { args: { rid: number }; result: HttpResponseHead };
    "plugin:http|fetch_read_body": { args: { rid: number }; result: { data: string; done: boolean } };
    "plugin:http|fetch_cancel": { args: { rid: number }; result: null };
    "plugin:http|fetch_cancel_body": { args: { rid: number }; result: null };
  }
}

export interface HttpRequest {
  url: string;
  method?: string;
  headers?: [string, string][];
  // Text is sent as UTF-8; bytes and blobs as they are.
  body?: string | Uint8Array | Blob;
  // Milliseconds to wait for the connection (the host's own default when absent).
  connectTimeout?: number;
  // Aborting cancels the request in the host; the call then rejects with the signal's reason.
  signal?: AbortSignal;
  // The body is read up to this many bytes; a longer one fails the request.
  maxBodyBytes?: number;
}

export interface HttpResponse {
  status: number;
  ok: boolean;
  body: Uint8Array;
}

export const kDefaultMaxBodyBytes = 16 * 1024 * 1024;
export const kBodyTooLargeText = "The reply is too large.";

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

function joined(pieces: Uint8Array[], size: number): Uint8Array {
  const body = new Uint8Array(size);
  let at = 0;
  for (const piece of pieces) {
    body.set(piece, at);
    at += piece.length;
  }
  return body;
}

function abortReason(signal: AbortSignal): unknown {
  return signal.reason ?? new DOMException("The request was aborted.", "AbortError");
}

async function bodyBytes(body: HttpRequest["body"]): Promise<Uint8Array | undefined> {
  if (body === undefined) return undefined;
  if (typeof body === "string") return new TextEncoder().encode(body);
  if (body instanceof Uint8Array) return body;
  return new Uint8Array(await body.arrayBuffer());
}

// Sends a request through the host and reads its whole body.
export async function hostFetch(request: HttpRequest): Promise<HttpResponse> {
  const { signal } = request;
  if (signal?.aborted) throw abortReason(signal);
  const bytes = await bodyBytes(request.body);
  const clientConfig: HttpClientConfig = {
    method: request.method ?? "GET",
    url: request.url,
    headers: request.headers ?? [],
    data: bytes === undefined ? null : toBase64(bytes),
    connectTimeout: request.connectTimeout ?? null,
  };
  const rid = await invoke("plugin:http|fetch", { clientConfig });
  // From here on an abort stops the request in the host; the waiting call is then refused.
  const cancel = () => void invoke("plugin:http|fetch_cancel", { rid }).catch(() => {});
  if (signal?.aborted) {
    cancel();
    throw abortReason(signal);
  }
  signal?.addEventListener("abort", cancel, { once: true });
  try {
    const head = await invoke("plugin:http|fetch_send", { rid });
    const limit = request.maxBodyBytes ?? kDefaultMaxBodyBytes;
    const pieces: Uint8Array[] = [];
    let size = 0;
    for (;;) {
      const piece = await invoke("plugin:http|fetch_read_body", { rid });
      const bytes = piece.data ? fromBase64(piece.data) : new Uint8Array();
      size += bytes.length;
      if (size > limit) {
        cancel();
        throw new Error(kBodyTooLargeText);
      }
      pieces.push(bytes);
      if (piece.done) break;
    }
    return { status: head.status, ok: head.status >= 200 && head.status <= 299, body: joined(pieces, size) };
  } catch (error) {
    throw signal?.aborted ? abortReason(signal) : error;
  } finally {
    signal?.removeEventListener("abort", cancel);
  }
}

// The body read as UTF-8 JSON; text that is no JSON fails with the parser's message.
export function jsonBody(response: HttpResponse): unknown {
  return JSON.parse(new TextDecoder().decode(response.body));
}
