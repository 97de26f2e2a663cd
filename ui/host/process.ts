// The process plug-in: end the application, or start it again.
import { invoke } from "./bridge";

export async function exit(code: number): Promise<void> {
  await invoke("plugin:process|exit", { code });
}

export async function relaunch(): Promise<void> {
  await invoke("plugin:process|restart");
}
