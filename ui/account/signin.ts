// Signing in through the browser: the start opens the account page with a fresh state and
// challenge and keeps the pending sign-in in the credential store; the callback link
// ("gantrove://auth/callback?code=…&state=…") completes it with the token exchange. The code,
// state, verifier, token and the links that carry them are never logged, shown or put into an
// error text.
import { inHost } from "../host/bridge";
import { openUrl } from "../host/opener";
import { accountRequest, kPagesBase, kRequestFailed } from "./api";
import { accountCredentials, kDeviceEntry, kPendingEntry, kSessionEntry } from "./credentials";
import { challengeFor, makeState, makeVerifier } from "./pkce";

export type AccountPageMode = "signin" | "signup";

export const kLinkExpired = "This sign-in link expired. Start again from Gantrove.";
export const kLinkUnverified = "This sign-in link could not be verified. Start again from Gantrove.";

interface PendingSignIn {
  state: string;
  verifier: string;
  deviceId: string;
}

// An error whose text has every secret taken out.
export function withoutSecrets(error: unknown, secrets: readonly string[]): Error {
  let message = error instanceof Error ? error.message : String(error);
  for (const secret of secrets) if (secret !== "") message = message.split(secret).join("…");
  return new Error(message);
}

async function deviceId(): Promise<string> {
  const stored = await accountCredentials.get(kDeviceEntry);
  if (stored) return stored;
  const made = crypto.randomUUID();
  await accountCredentials.set(kDeviceEntry, made);
  return made;
}

export async function openAccountPage(mode: AccountPageMode): Promise<void> {
  if (!inHost()) {
    window.location.assign(`${kPagesBase}?${new URLSearchParams({ mode })}`);
    return;
  }
  const verifier = makeVerifier();
  const state = makeState();
  const challenge = await challengeFor(verifier);
  const device = await deviceId();
  const pending: PendingSignIn = { state, verifier, deviceId: device };
  await accountCredentials.set(kPendingEntry, JSON.stringify(pending));
  const query = new URLSearchParams([
    ["mode", mode],
    ["client", "desktop"],
    ["state", state],
    ["challenge", challenge],
    ["device_id", device],
  ]);
  const url = `${kPagesBase}?${query}`;
  try {
    await openUrl(url);
  } catch (error) {
    throw withoutSecrets(error, [url, state, challenge]);
  }
}

function readPending(text: string | null): PendingSignIn | null {
  if (text === null) return null;
  try {
    const value = JSON.parse(text) as Partial<PendingSignIn> | null;
    if (typeof value?.state !== "string" || typeof value.verifier !== "string" || typeof value.deviceId !== "string") return null;
    return value as PendingSignIn;
  } catch {
    return null;
  }
}

function callbackOf(link: string): URL | null {
  let url: URL;
  try {
    url = new URL(link);
  } catch {
    return null;
  }
  return url.protocol === "gantrove:" && url.host === "auth" && url.pathname === "/callback" ? url : null;
}

// True when the link completed a sign-in, false when it is not a sign-in link; throws with the
// reason otherwise. The pending sign-in stays until a token is stored.
export async function completeSignIn(link: string): Promise<boolean> {
  const url = callbackOf(link);
  if (!url) return false;
  const code = url.searchParams.get("code") ?? "";
  const state = url.searchParams.get("state") ?? "";
  const pending = readPending(await accountCredentials.get(kPendingEntry));
  if (!pending || code === "" || state === "") throw new Error(kLinkExpired);
  if (pending.state !== state) throw new Error(kLinkUnverified);
  let answer;
  try {
    answer = await accountRequest("POST", "/auth/token", { code, state, verifier: pending.verifier, device_id: pending.deviceId });
  } catch (error) {
    throw withoutSecrets(error, [link, code, state, pending.verifier]);
  }
  // Without a token there is nothing to keep: "undefined" must never become the session.
  const token = answer.access_token;
  if (typeof token !== "string" || token === "") throw new Error(kRequestFailed);
  await accountCredentials.set(kSessionEntry, token);
  await accountCredentials.remove(kPendingEntry);
  return true;
}
