// The "keyring" plug-in: the operating system's credential store, entries addressed by service and
// user. Secrets travel as lists of bytes; a missing entry reads as null.
import { invoke } from "./bridge";

interface Entry {
  service: string;
  user: string;
}

declare module "./commands" {
  interface Commands {
    "plugin:keyring|get_secret": { args: Entry; result: number[] | null };
    "plugin:keyring|set_secret": { args: Entry & { secret: number[] }; result: null };
    "plugin:keyring|delete_secret": { args: Entry; result: null };
  }
}

export async function getSecret(service: string, user: string): Promise<Uint8Array | null> {
  const bytes = await invoke("plugin:keyring|get_secret", { service, user });
  return bytes === null ? null : Uint8Array.from(bytes);
}

export async function setSecret(service: string, user: string, secret: Uint8Array): Promise<void> {
  await invoke("plugin:keyring|set_secret", { service, user, secret: Array.from(secret) });
}

// Rejects with the store's text, also when there was nothing to delete.
export async function deleteSecret(service: string, user: string): Promise<void> {
  await invoke("plugin:keyring|delete_secret", { service, user });
}

// A failed delete that only says nothing was stored.
export function isNotFound(error: unknown): boolean {
  const text = (error instanceof Error ? error.message : String(error)).toLowerCase();
  return text.includes("not found") || text.includes("no entry");
}
