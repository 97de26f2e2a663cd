// The updater plug-in: check the update manifest, then download, verify and install a package.
// While a package arrives the host sends this window "updater://download" events carrying the
// update's `rid`; each call hears only the events of its own update.
import { invoke, listen } from "./bridge";
import type { UpdateMetadata } from "./commands";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

// The host's event payload: the update it belongs to and the event itself.
type HostDownloadEvent = { rid: number } & DownloadEvent;

export const kDownloadEvent = "updater://download";

export type Update = UpdateMetadata;

export function check(): Promise<Update | null> {
  return invoke("plugin:updater|check");
}

export async function downloadAndInstall(update: Update, onEvent: (event: DownloadEvent) => void): Promise<void> {
  const stop = await listen<HostDownloadEvent>(kDownloadEvent, (payload) => {
    if (payload?.rid !== update.rid) return;
    const { rid: _rid, ...event } = payload;
    onEvent(event as DownloadEvent);
  });
  try {
    await invoke("plugin:updater|download_and_install", { rid: update.rid });
  } finally {
    stop();
  }
}
