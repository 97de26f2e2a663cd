// OBS's browser sources, played by Debian's Chromium beside the real window: the waits on those
// pages get the window tests' generous limit, for a machine loaded by the window, its web
// processes and Chromium at once (a wait that is met returns at once).
import { expect } from "vitest";
import type { Page } from "playwright-core";
import { kSoon } from "../../../shell/tests/window/harness";

// Waits until the page's event streams have opened `count` times in all (the counter comes from
// newContext's init script).
export async function opened(page: Page, count = 1): Promise<void> {
  await page.waitForFunction((n) => ((window as unknown as { __opens?: number }).__opens ?? 0) >= n, count, { timeout: kSoon });
}

// A page reacts on its own schedule (its stream, its media loading).
export function soon<T>(read: () => Promise<T> | T) {
  return expect.poll(read, { timeout: kSoon, interval: 100 });
}
