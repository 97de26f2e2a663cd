// The account's entries in the system's credential store (service "app.gantrove.desktop"): text
// kept as its UTF-8 bytes. Nothing secret goes anywhere else: when the store fails, the caller
// fails with its text.
import { deleteSecret, getSecret, isNotFound, setSecret } from "../host/keyring";

export const kCredentialService = "app.gantrove.desktop";
export const kSessionEntry = "account-session";
export const kPendingEntry = "account-pkce";
export const kDeviceEntry = "account-device";

export type AccountEntry = typeof kSessionEntry | typeof kPendingEntry | typeof kDeviceEntry;

export const accountCredentials = {
  async get(user: AccountEntry): Promise<string | null> {
    const bytes = await getSecret(kCredentialService, user);
    return bytes === null ? null : new TextDecoder().decode(bytes);
  },

  async set(user: AccountEntry, text: string): Promise<void> {
    await setSecret(kCredentialService, user, new TextEncoder().encode(text));
  },

  // Removing an entry that is not there succeeds.
  async remove(user: AccountEntry): Promise<void> {
    try {
      await deleteSecret(kCredentialService, user);
    } catch (error) {
      if (!isNotFound(error)) throw error;
    }
  },
};
