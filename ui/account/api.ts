// Requests to the account service. Inside the application they go through the host's HTTP
// plug-in with the stored session as a bearer token; in a plain browser (development) through the
// browser's own fetch with the browser's cookies. Each request has 30 s to answer in full.
import { inHost } from "../host/bridge";
import { hostFetch } from "../host/http";
import { accountCredentials, kSessionEntry } from "./credentials";

export const kApiBase = `${__GANTROVE_BUILD__.serviceRoot}/Gantrove/api`;
export const kPagesBase = `${__GANTROVE_BUILD__.serviceRoot}/Gantrove/account/`;

export const kRequestFailed = "Gantrove could not complete that account request.";
export const kTimedOut = "Gantrove accounts did not answer within 30 seconds.";
export const kDeadlineMs = 30_000;
// Account answers are small; a longer one is not an account answer.
const kMaxAnswerBytes = 1 << 20;

// Paths that never carry the session.
const kWithoutSession = new Set(["/healthz", "/auth/token"]);

export type Answer = Record<string, unknown>;

interface Reply {
  status: number;
  ok: boolean;
  text: string;
}

async function send(method: string, url: string, headers: [string, string][], body: string | undefined, signal: AbortSignal): Promise<Reply> {
  if (inHost()) {
    const reply = await hostFetch({ url, method, headers, body, signal, maxBodyBytes: kMaxAnswerBytes });
    return { status: reply.status, ok: reply.ok, text: new TextDecoder().decode(reply.body) };
  }
  const reply = await fetch(url, { method, headers, body, signal, credentials: "include", cache: "no-store" });
  return { status: reply.status, ok: reply.ok, text: await reply.text() };
}

function readAnswer(text: string): Answer {
  try {
    const value: unknown = JSON.parse(text);
    return typeof value === "object" && value !== null && !Array.isArray(value) ? (value as Answer) : {};
  } catch {
    return {};
  }
}

// `body` is sent as JSON text (an object keeps its key order; a text is sent as it is).
export async function accountRequest(method: string, path: string, body?: object | string): Promise<Answer> {
  const headers: [string, string][] = [];
  if (body !== undefined) headers.push(["Content-Type", "application/json"]);
  if (inHost() && !kWithoutSession.has(path)) {
    const token = await accountCredentials.get(kSessionEntry);
    if (token) headers.push(["Authorization", `Bearer ${token}`]);
  }
  const text = body === undefined ? undefined : typeof body === "string" ? body : JSON.stringify(body);
  const deadline = new AbortController();
  let timedOut = false;
  const timer = setTimeout(() => {
    timedOut = true;
    deadline.abort();
  }, kDeadlineMs);
  let reply: Reply;
  try {
    reply = await send(method, kApiBase + path, headers, text, deadline.signal);
  } catch (error) {
    if (timedOut) throw new Error(kTimedOut);
    throw error;
  } finally {
    clearTimeout(timer);
  }
  const answer = readAnswer(reply.text);
  if (!reply.ok) throw new Error(typeof answer.error === "string" && answer.error !== "" ? answer.error : kRequestFailed);
  return answer;
}
