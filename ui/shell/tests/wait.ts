// Waits in unit tests for the state an assertion needs: a database, a digest, a timer or a chain of
// fake host calls answering. A wait that is met returns at once, so its limit only ends a hang; it
// is generous because other suites build and run beside these on a loaded machine, where the
// runner's default of one second is too short.
import { vi } from "vitest";

export const kSoon = 30_000;

// Until `check` stops throwing (an `expect` that passes); answers what it returned.
export function soon<T>(check: () => T | Promise<T>): Promise<T> {
  return vi.waitFor(check, { timeout: kSoon, interval: 10 });
}
