// Local storage as WebKitGTK counts it: keys and values together may not pass the quota
// (5,242,880 bytes per origin), one byte per character, two per character for a text holding any
// character above U+00FF. A write that would pass it throws and leaves the old value.
import type { KeyValueStorage } from "../storage";

export const kWebKitQuota = 5_242_880;

export function storedBytes(text: string): number {
  return /[^\u0000-\u00ff]/.test(text) ? text.length * 2 : text.length;
}

export class QuotaStorage implements KeyValueStorage {
  readonly items = new Map<string, string>();
  writes: string[] = [];
  // Every write refused, as when the web view denies storage altogether.
  refuse = false;

  constructor(public quota = kWebKitQuota) {}

  used(): number {
    let total = 0;
    for (const [key, value] of this.items) total += storedBytes(key) + storedBytes(value);
    return total;
  }

  // Room left, in bytes.
  free(): number {
    return this.quota - this.used();
  }

  getItem(key: string): string | null {
    return this.items.get(key) ?? null;
  }

  setItem(key: string, value: string): void {
    if (this.refuse) throw new DOMException("Storage is not available.", "SecurityError");
    const old = this.items.get(key);
    const before = old === undefined ? 0 : storedBytes(key) + storedBytes(old);
    if (this.used() - before + storedBytes(key) + storedBytes(value) > this.quota)
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    this.items.set(key, value);
    this.writes.push(key);
  }

  removeItem(key: string): void {
    this.items.delete(key);
  }

  // Leaves exactly `bytes` free by storing one filler item.
  fillLeaving(bytes: number): void {
    this.items.delete("filler");
    const room = this.free() - "filler".length - bytes;
    if (room < 0) throw new Error("not enough room to fill");
    this.items.set("filler", "x".repeat(room));
  }

  snapshot(): Record<string, string> {
    const copy = Object.fromEntries(this.items);
    delete copy.filler;
    return copy;
  }
}
