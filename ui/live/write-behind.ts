// Storing a list that changes with every LIVE event. Local storage writes are synchronous and cost
// in proportion to the whole text (a saved catalogue of 5,000 gifts is about a megabyte), so at
// hundreds of events a second writing after each change would stall the window and let events
// pile up without bound. The list in memory is always current; its stored text follows at once
// when the last write is older than the interval, else once the interval has passed. A pending
// change is written to the profile it belongs to, also when a profile switch or the page's end
// comes first (`flush`).
import { settingKey } from "../settings/keys";
import { storage } from "../settings/storage";
import { profileStore } from "../settings/store";

export class WriteBehind {
  private timer: ReturnType<typeof setTimeout> | undefined;
  // The key of the profile that was active when the pending change was made.
  private key: string | undefined;
  private last = -Infinity;

  constructor(
    private readonly base: string,
    private readonly intervalMs: number,
    private readonly text: () => string,
    // Called when a write of `request` fails (storage full or refused).
    private readonly failed: () => void = () => {},
  ) {}

  // A change to store: written now, or once the interval since the last write has passed.
  request(): void {
    this.key ??= settingKey(this.base, profileStore().activeId);
    if (this.timer !== undefined) return;
    const wait = this.last + this.intervalMs - performance.now();
    if (wait <= 0) this.write();
    else this.timer = setTimeout(() => this.write(), wait);
  }

  // Writes the list now; answers whether storage took it.
  writeNow(): boolean {
    this.key ??= settingKey(this.base, profileStore().activeId);
    return this.flush();
  }

  // Writes a pending change now; true when there was none or storage took it.
  flush(): boolean {
    if (this.timer !== undefined) clearTimeout(this.timer);
    this.timer = undefined;
    const key = this.key;
    this.key = undefined;
    if (key === undefined) return true;
    this.last = performance.now();
    try {
      storage().setItem(key, this.text());
      return true;
    } catch {
      return false;
    }
  }

  private write(): void {
    if (!this.flush()) this.failed();
  }
}
