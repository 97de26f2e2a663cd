// The deep-link plug-in: the links the application was started with, and links opened while it
// runs (a list of URL texts each time).
import { invoke, listen } from "./bridge";

export const kNewUrlEvent = "deep-link://new-url";

export async function getCurrent(): Promise<string[]> {
  return (await invoke("plugin:deep-link|get_current")) ?? [];
}

export function onOpenUrl(handler: (urls: string[]) => void): Promise<() => void> {
  return listen<string[]>(kNewUrlEvent, (urls) => handler(Array.isArray(urls) ? urls : []));
}
