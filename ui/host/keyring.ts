// The credential-store plug-in: secrets addressed by service and user, stored as bytes in the
// system's credential store. There is no other place for them: when the store fails, the call
// fails.
import { invoke } from "./bridge";

export interface CredentialEntry {
  service: string;
  user: string;
}

declare module "./commands" {
  interface Commands {
    "plugin:keyring|get_secret": { args: CredentialEntry; result: number[] | null };
    "plugin:keyring|set_secret": { args: CredentialEntry & { secret: number[] }; result: null };
    "plugin:keyring|delete_secret": { args: CredentialEntry; result: null };
  }
}

// The stored bytes, or null when nothing is stored.
export async function getSecret(entry: CredentialEntry): Promise<Uint8Array | null> {
  const bytes = await invoke("plugin:keyring|get_secret", { ...entry });
  return bytes === null || bytes === undefined ? null : Uint8Array.from(bytes);
}

export async function setSecret(entry: CredentialEntry, secret: Uint8Array): Promise<void> {
  await invoke("plugin:keyring|set_secret", { ...entry, secret: Array.from(secret) });
}

// Fails (with a text holding "not found") when nothing was stored.
export async function deleteSecret(entry: CredentialEntry): Promise<void> {
  await invoke("plugin:keyring|delete_secret", { ...entry });
}
