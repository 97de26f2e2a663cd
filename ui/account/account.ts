// The signed-in account as the main window knows it: the current user and the synced TikTok user
// name (in memory only), the account button, the refresh, presence, and the operations of the
// account API.
import { inHost } from "../host/bridge";
import { accountRequest, type Answer } from "./api";
import { accountCredentials, kSessionEntry } from "./credentials";

export interface AccountUser {
  id: string;
  email: string;
  display_name: string;
  // Seconds since 1970.
  created_at: number;
  tiktok_username: string;
}

export interface AccountProfile {
  display_name: string;
  tiktok_username: string;
}

export interface LinkedDevice {
  id: string;
  label: string;
  last_seen: number;
}

// The LIVE status fields the account shows.
export interface AccountLiveStatus {
  state: string;
  username: string;
  message: string;
}

const text = (value: unknown): string => (typeof value === "string" ? value : "");
const seconds = (value: unknown): number => (typeof value === "number" && Number.isFinite(value) ? value : 0);
const isRecord = (value: unknown): value is Answer => typeof value === "object" && value !== null && !Array.isArray(value);

export function readUser(value: unknown): AccountUser | null {
  if (!isRecord(value)) return null;
  return {
    id: text(value.id),
    email: text(value.email),
    display_name: text(value.display_name),
    created_at: seconds(value.created_at),
    tiktok_username: text(value.tiktok_username),
  };
}

export function readProfile(value: unknown): AccountProfile {
  const profile = isRecord(value) ? value : {};
  return { display_name: text(profile.display_name), tiktok_username: text(profile.tiktok_username) };
}

export function readDevices(value: unknown): LinkedDevice[] {
  if (!Array.isArray(value)) return [];
  return value.filter(isRecord).map((d) => ({ id: text(d.id), label: text(d.label), last_seen: seconds(d.last_seen) }));
}

// ---- Memory ---------------------------------------------------------------------------------

export const account = {
  user: null as AccountUser | null,
  syncedName: "",
  live: { state: "disconnected", username: "", message: "Not connected" } as AccountLiveStatus,
};

// ---- The account button ---------------------------------------------------------------------

// The capitalised first characters of the first two words of the display name, else of the
// e-mail address, else of "GV" (one word, so "G").
export function initials(user: Pick<AccountUser, "display_name" | "email">): string {
  const name = (user.display_name || user.email || "GV").trim();
  return name
    .split(/\s+/)
    .filter((word) => word !== "")
    .slice(0, 2)
    .map((word) => (Array.from(word)[0] ?? "").toUpperCase())
    .join("");
}

function setText(id: string, value: string): void {
  const element = document.getElementById(id);
  if (element) element.textContent = value;
}

export function updateAccountShortcut(user: AccountUser | null, fallback = "Sign in"): void {
  setText("account-shortcut-name", user ? user.display_name || user.email || "Gantrove account" : "Account");
  setText("account-shortcut-email", !user ? fallback : account.syncedName ? `@${account.syncedName}` : user.email || fallback);
  setText("account-shortcut-avatar", user ? initials(user) : "♙");
}

// ---- Requests -------------------------------------------------------------------------------

export async function checkAccountService(): Promise<void> {
  await accountRequest("GET", "/healthz");
}

// The signed-in user, or null: without a stored session (inside the application) no request is
// made; an answer that asks to sign in again removes the session.
export async function fetchAccountUser(): Promise<AccountUser | null> {
  if (inHost() && (await accountCredentials.get(kSessionEntry)) === null) return null;
  try {
    return readUser((await accountRequest("GET", "/me")).user);
  } catch (error) {
    const message = error instanceof Error ? error.message : String(error);
    if (!/sign in/i.test(message)) throw error;
    if (inHost()) await accountCredentials.remove(kSessionEntry);
    return null;
  }
}

export async function fetchAccountDeviceId(): Promise<string> {
  return text((await accountRequest("GET", "/me")).device_id);
}

export async function fetchAccountProfile(): Promise<AccountProfile> {
  return readProfile((await accountRequest("GET", "/profile")).profile);
}

export async function saveAccountProfile(displayName: string, tiktokUsername: string): Promise<void> {
  await accountRequest("POST", "/profile", { display_name: displayName, tiktok_username: tiktokUsername });
}

export async function listLinkedDevices(): Promise<LinkedDevice[]> {
  return readDevices((await accountRequest("GET", "/devices")).devices);
}

export async function unlinkDevice(id: string): Promise<void> {
  await accountRequest("DELETE", `/devices/${encodeURIComponent(id)}`);
}

export async function signOutAccount(): Promise<void> {
  await accountRequest("POST", "/logout", "{}");
}

export async function deleteAccount(): Promise<void> {
  await accountRequest("DELETE", "/account");
}

// Inside the application only; failures are ignored.
export async function sendPresence(connected: boolean): Promise<void> {
  if (!inHost()) return;
  await accountRequest("POST", "/presence", { tiktok_connected: connected }).catch(() => {});
}

// The LIVE status changed its state or user name: presence, while a user is signed in.
export function presenceForLiveChange(connected: boolean): Promise<void> {
  return account.user ? sendPresence(connected) : Promise.resolve();
}

// Reads the user and shows it; a failure of the read changes nothing and goes to the caller.
export async function refreshAccount(): Promise<void> {
  const user = await fetchAccountUser();
  account.user = user;
  account.syncedName = user?.tiktok_username ?? "";
  updateAccountShortcut(user);
  if (user) void sendPresence(account.live.state === "connected");
}
