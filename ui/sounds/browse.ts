// Browsing the MyInstants catalogue page by page, as the alert dialog and the sound step's dialog
// do: one load at a time, a first page replaces the list, later pages add the sounds not listed.
// The alert dialog also retries a failed load every 5 s while it is open.
import { inHost } from "../host/bridge";
import { errorMessage } from "../host/bridge";
import { listCatalogSounds } from "./catalog";
import type { CatalogKind, MyInstantsSound } from "./commands";

export const kRetryMs = 5000;

// A failure naming 403, 404 or 429 as a whole word is not retried.
export function retriable(error: string): boolean {
  return !/(?<![0-9A-Za-z_])(403|404|429)(?![0-9A-Za-z_])/.test(error);
}

export class CatalogBrowser {
  kind: CatalogKind = "popular";
  search = "";
  nextPage = 1;
  items: MyInstantsSound[] = [];
  more = true;
  loading = false;
  error = "";
  private retry: ReturnType<typeof setTimeout> | undefined;

  // `changed` redraws; `retryWhile` (the alert dialog's) says whether a retry may still load.
  constructor(
    private readonly changed: () => void,
    private readonly retryWhile?: () => boolean,
  ) {}

  cancelRetry(): void {
    if (this.retry !== undefined) clearTimeout(this.retry);
    this.retry = undefined;
  }

  // Switches the list (a tab or a submitted search) and loads it from page 1.
  choose(kind: CatalogKind, search = ""): Promise<void> {
    if (this.loading) return Promise.resolve();
    this.kind = kind;
    this.search = kind === "search" ? search.trim() : "";
    return this.load(true);
  }

  async load(reset: boolean): Promise<void> {
    if (this.loading) return;
    this.cancelRetry();
    if (reset) {
      this.nextPage = 1;
      this.items = [];
      this.more = true;
    }
    this.loading = true;
    this.error = "";
    this.changed();
    try {
      const answer = await listCatalogSounds(this.kind, this.kind === "search" ? this.search : "", this.nextPage);
      if (reset) this.items = answer.data;
      else {
        const shown = new Set(this.items.map((item) => item.id));
        this.items = [...this.items, ...answer.data.filter((item) => !shown.has(item.id))];
      }
      this.more = typeof answer.hasNext === "boolean" ? answer.hasNext : answer.totalPages != null && answer.page < answer.totalPages;
      this.nextPage = answer.page + 1;
    } catch (error) {
      this.error = errorMessage(error) || "Could not load MyInstants sounds.";
    } finally {
      this.loading = false;
      this.changed();
      this.scheduleRetry();
    }
  }

  private scheduleRetry(): void {
    if (!this.error || !this.retryWhile || !inHost() || !retriable(this.error) || !this.retryWhile()) return;
    this.retry = setTimeout(() => {
      this.retry = undefined;
      if (this.retryWhile?.()) void this.load(false);
    }, kRetryMs);
  }
}
