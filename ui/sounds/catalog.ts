// The front end's client of the MyInstants catalogue: a page cache of its own (ten minutes, 40
// pages, evicted in insertion order), one shared call per identical request in flight, and the
// items checked again before anything shows them.
import { inHost, invoke } from "../host/bridge";
import type { CatalogKind, MyInstantsSound, SoundPage } from "./commands";
import { isMyInstantsPageUrl, isMyInstantsSoundUrl } from "./myinstants";

export const kCatalogMaxAgeMs = 600_000;
export const kCatalogMaxPages = 40;
export const kOutsideHostText = "MyInstants browsing is available in the Gantrove desktop app.";
export const kInvalidAnswerText = "MyInstants returned an invalid response.";

const cache = new Map<string, { at: number; page: SoundPage }>();
const inFlight = new Map<string, Promise<SoundPage>>();

function validItem(item: unknown): item is MyInstantsSound {
  if (typeof item !== "object" || item === null) return false;
  const { id, title, url, mp3 } = item as Record<string, unknown>;
  return (
    typeof id === "string" &&
    /^[0-9a-zA-Z_-]{1,120}$/.test(id) &&
    typeof title === "string" &&
    title.trim() !== "" &&
    title.length <= 240 &&
    isMyInstantsPageUrl(url) &&
    isMyInstantsSoundUrl(mp3)
  );
}

// The answer as shown: its own fields, with only the items that pass the checks.
export function checkCatalogAnswer(answer: unknown, page: number): SoundPage {
  if (typeof answer !== "object" || answer === null) throw new Error(kInvalidAnswerText);
  const fields = answer as Record<string, unknown>;
  if (fields.page !== page || !Array.isArray(fields.data)) throw new Error(kInvalidAnswerText);
  return { ...(answer as SoundPage), data: fields.data.filter(validItem) };
}

function store(key: string, page: SoundPage): void {
  if (!cache.has(key) && cache.size >= kCatalogMaxPages) {
    const first = cache.keys().next();
    if (!first.done) cache.delete(first.value);
  }
  // Replacing an entry keeps its place in the insertion order.
  cache.set(key, { at: Date.now(), page });
}

export function listCatalogSounds(kind: CatalogKind, query = "", page = 1): Promise<SoundPage> {
  if (!inHost()) return Promise.reject(new Error(kOutsideHostText));
  const trimmed = kind === "search" ? query.trim() : "";
  const key = `${kind}:${trimmed.toLowerCase()}:${page}`;
  const cached = cache.get(key);
  if (cached && Date.now() - cached.at < kCatalogMaxAgeMs) return Promise.resolve(cached.page);
  const running = inFlight.get(key);
  if (running) return running;
  const request = invoke("myinstants_list", { kind, query: trimmed, page })
    .then((answer) => {
      const checked = checkCatalogAnswer(answer, page);
      store(key, checked);
      return checked;
    })
    .finally(() => inFlight.delete(key));
  inFlight.set(key, request);
  return request;
}
