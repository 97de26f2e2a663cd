// The host's window facility: the labels of the open windows, bringing one to the front, and the
// calling window's always-on-top state.
import { invoke } from "./bridge";

declare module "./commands" {
  interface Commands {
    "plugin:window|get_all_windows": { args: void; result: string[] };
    "plugin:window|set_focus": { args: { label: string }; result: null };
    "plugin:window|is_always_on_top": { args: void; result: boolean };
    "plugin:window|set_always_on_top": { args: { value: boolean }; result: null };
  }
}

export function getAllWindows(): Promise<string[]> {
  return invoke("plugin:window|get_all_windows");
}

export async function setFocus(label: string): Promise<void> {
  await invoke("plugin:window|set_focus", { label });
}

export function isAlwaysOnTop(): Promise<boolean> {
  return invoke("plugin:window|is_always_on_top");
}

export async function setAlwaysOnTop(value: boolean): Promise<void> {
  await invoke("plugin:window|set_always_on_top", { value });
}
