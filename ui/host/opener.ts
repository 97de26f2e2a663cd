// The opener plug-in: URLs open in the system's browser (the host admits only its allowed list).
import { invoke } from "./bridge";

export async function openUrl(url: string): Promise<void> {
  await invoke("plugin:opener|open_url", { url });
}
