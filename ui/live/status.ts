// The current LIVE connection status and what shows it: the top bar's LIVE shortcut, the Home
// summary and the TikTok LIVE page.
import { inHost } from "../host/bridge";
import { currentView, renderView } from "../shell/navigation";
import { liveHook, quietly } from "./hooks";
import { kInitialStatus, type LiveStatus } from "./record";

export const kLiveView = "TikTok LIVE";

let current: LiveStatus = { ...kInitialStatus };

export function liveStatus(): Readonly<LiveStatus> {
  return current;
}

export function isConnected(status: Readonly<LiveStatus> = current): boolean {
  return status.state === "connected";
}

export function isConnecting(status: Readonly<LiveStatus> = current): boolean {
  return status.state === "connecting" || status.state === "reconnecting";
}

// Counts are written with the locale's digit grouping.
export function formatCount(value: number): string {
  return value.toLocaleString();
}

export function homeSummary(status: Readonly<LiveStatus> = current): string {
  return isConnected(status)
    ? `Connected to @${status.username} · ${formatCount(status.viewerCount)} viewers`
    : "Connect your public TikTok username to receive LIVE events.";
}

interface Shortcut {
  title: string;
  detail: string;
  label: string;
}

function shortcut(status: Readonly<LiveStatus>): Shortcut {
  if (isConnected(status))
    return {
      title: "Connected to LIVE",
      detail: `@${status.username} · ${formatCount(status.viewerCount)} viewers`,
      label: `connected to @${status.username}`,
    };
  if (isConnecting(status)) return { title: "Connecting to LIVE…", detail: "TikTok LIVE", label: "connecting" };
  if (status.state === "error")
    return { title: "LIVE connection error", detail: status.message, label: status.message };
  return { title: "Not connected", detail: "TikTok LIVE", label: "not connected" };
}

function setText(id: string, text: string): void {
  const element = document.getElementById(id);
  if (element) element.textContent = text;
}

function showShortcut(status: Readonly<LiveStatus>): void {
  const { title, detail, label } = shortcut(status);
  setText("top-live-status", title);
  setText("top-live-detail", detail);
  const button = document.querySelector(".live-status-shortcut");
  if (!button) return;
  button.setAttribute("aria-label", `TikTok LIVE: ${label}`);
  // The top bar cuts a long status; the tooltip holds all of it.
  button.setAttribute("title", `${title}\n${detail}`);
  button.classList.toggle("is-connected", isConnected(status));
  button.classList.toggle("is-connecting", isConnecting(status));
  button.classList.toggle("has-error", status.state === "error");
}

// Makes a status current and shows it. Entering "connecting" from another state starts a new
// connection's counts; the LIVE page is drawn again only when the state or the user changed.
export function applyLiveStatus(status: LiveStatus): void {
  const changed = status.state !== current.state || status.username !== current.username;
  if (status.state === "connecting" && current.state !== "connecting") {
    quietly(() => liveHook("speech-reset")?.());
    quietly(() => liveHook("connection-reset")?.());
  }
  current = { ...status };
  const presence = liveHook("presence");
  if (changed && presence && inHost()) quietly(() => presence(isConnected(status)));
  showShortcut(current);
  if (document.getElementById("home-live-summary")) setText("home-live-summary", homeSummary(current));
  quietly(() => liveHook("account-live-line")?.(current));
  if (currentView() !== kLiveView) return;
  if (changed) renderView(kLiveView);
  else {
    setText("live-viewer-count", formatCount(current.viewerCount));
    setText("live-status-message", current.message);
  }
}

