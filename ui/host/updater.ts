// The updater plug-in: check the update manifest, then download, verify and install a package.
// Progress comes as host events on a name chosen per call; the host sends them to this window.
import { invoke, listen } from "./bridge";
import type { UpdateMetadata } from "./commands";

export type DownloadEvent =
  | { event: "Started"; data: { contentLength?: number | null } }
  | { event: "Progress"; data: { chunkLength: number } }
  | { event: "Finished" };

export type Update = UpdateMetadata;

export function check(): Promise<Update | null> {
  return invoke("plugin:updater|check");
}

let nextDownload = 1;

export async function downloadAndInstall(update: Update, onEvent: (event: DownloadEvent) => void): Promise<void> {
  const event = `updater://download/${nextDownload++}`;
  const stop = await listen<DownloadEvent>(event, onEvent);
  try {
    await invoke("plugin:updater|download_and_install", { rid: update.rid, event });
  } finally {
    stop();
  }
}
