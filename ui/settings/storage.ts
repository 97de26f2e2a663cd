import { parseWellFormedJson, wellFormed } from "../shell/text";

// The one gateway to the web view's local storage. Features read and write settings through
// readSetting/writeSetting (store.ts); this module is the storage under them, replaceable in tests.
//
// WebKitGTK allows 5,242,880 bytes per origin, keys included, counting one byte per character (two
// for every character of a value holding any character above U+00FF). At the quota a write throws
// and the old value stays; callers show their own message and go on from memory.
export interface KeyValueStorage {
  getItem(key: string): string | null;
  setItem(key: string, value: string): void;
  removeItem(key: string): void;
}

let current: KeyValueStorage | undefined;

function defaultStorage(): KeyValueStorage {
  try {
    return window.localStorage;
  } catch {
    // Storage refused by the web view: nothing is found and every write fails.
    return {
      getItem: () => null,
      setItem: () => {
        throw new Error("Local storage is not available.");
      },
      removeItem: () => {},
    };
  }
}

export function storage(): KeyValueStorage {
  return (current ??= defaultStorage());
}

// Tests (and only tests) put their own storage in place.
export function useStorage(replacement: KeyValueStorage | undefined): void {
  current = replacement;
}

// A stored list as text: no text, text that is no JSON, or JSON that is no list, counts as empty.
export function storedList(text: string | null): unknown[] {
  if (text === null) return [];
  try {
    const value = parseWellFormedJson(text);
    return Array.isArray(value) ? value : [];
  } catch {
    return [];
  }
}

// A read that cannot fail: unreadable counts as absent. The text is well formed.
export function readKey(key: string): string | null {
  try {
    const text = storage().getItem(key);
    return text === null ? null : wellFormed(text);
  } catch {
    return null;
  }
}

// Removing never needs room; a failure leaves the key, which is read by nothing then or later.
export function removeKey(key: string): void {
  try {
    storage().removeItem(key);
  } catch {
    // ignored: see above
  }
}
