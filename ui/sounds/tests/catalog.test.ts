import { afterEach, describe, expect, it, vi } from "vitest";
import { FakeBridge } from "../../host/tests/fake-bridge";

const kMp3 = "https://www.myinstants.com/media/sounds/x.mp3";
const kPage = "https://www.myinstants.com/en/instant/x/";
const item = (id: string, extra: Record<string, unknown> = {}) => ({ id, title: `Sound ${id}`, url: kPage, mp3: kMp3, ...extra });

afterEach(() => {
  vi.useRealTimers();
  FakeBridge.uninstall();
});

async function catalogWith(answer: (args: { kind: string; query: string; page: number }) => unknown) {
  vi.resetModules();
  const bridge = new FakeBridge().on("myinstants_list", answer).install();
  const catalog = await import("../catalog");
  const calls = () => bridge.calls.filter((call) => call.cmd === "myinstants_list").map((call) => call.args);
  return { bridge, catalog, calls };
}

const page = (args: { page: number }, data: unknown[] = [item("a")]) => ({ page: args.page, totalPages: 3, hasNext: true, data });

describe("the catalogue client", () => {
  it("shares one call for a search in capitals with spaces and the same word in lower case", async () => {
    let release!: () => void;
    const held = new Promise<void>((resolve) => (release = resolve));
    const { catalog, calls } = await catalogWith(async (args) => {
      await held;
      return page(args);
    });
    const first = catalog.listCatalogSounds("search", "  Word ", 1);
    const second = catalog.listCatalogSounds("search", "word", 1);
    release();
    expect(await second).toEqual(await first);
    expect(calls()).toEqual([{ kind: "search", query: "Word", page: 1 }]);
    // The other kinds send no query.
    await catalog.listCatalogSounds("popular", "ignored", 2);
    expect(calls()[1]).toEqual({ kind: "popular", query: "", page: 2 });
  });

  it("answers from the cache for ten minutes, then asks again", async () => {
    vi.useFakeTimers({ now: 1_000_000 });
    const { catalog, calls } = await catalogWith((args) => page(args));
    await catalog.listCatalogSounds("recent");
    vi.advanceTimersByTime(599_999);
    await catalog.listCatalogSounds("recent");
    expect(calls()).toHaveLength(1);
    vi.advanceTimersByTime(1);
    await catalog.listCatalogSounds("recent");
    expect(calls()).toHaveLength(2);
  });

  it("evicts the first cached page when a 41st is stored", async () => {
    const { catalog, calls } = await catalogWith((args) => page(args));
    for (let n = 1; n <= 41; n++) await catalog.listCatalogSounds("popular", "", n);
    await catalog.listCatalogSounds("popular", "", 2);
    expect(calls()).toHaveLength(41);
    await catalog.listCatalogSounds("popular", "", 1);
    expect(calls()).toHaveLength(42);
  });

  it("drops items that break a rule and refuses a malformed answer, caching no failure", async () => {
    let answer: unknown;
    const { catalog, calls } = await catalogWith(() => answer);
    answer = {
      page: 1, totalPages: null, hasNext: null, data: [
        item("ok_1"), item("bad id"), item("b", { title: "   " }), item("c", { title: "t".repeat(241) }),
        item("d", { url: "http://www.myinstants.com/en/instant/x/" }), item("e", { mp3: "https://www.myinstants.com/media/sounds/../x" }),
        item("f", { mp3: "https://user@www.myinstants.com/media/sounds/x.mp3" }), item("g", { url: "::" }),
      ],
    };
    const shown = await catalog.listCatalogSounds("trending");
    expect(shown.data.map((s) => s.id)).toEqual(["ok_1"]);
    expect(shown.totalPages).toBeNull();
    for (const bad of [null, { page: 2, data: [] }, { page: 1, data: {} }, "text"]) {
      answer = bad;
      await expect(catalog.listCatalogSounds("search", "x")).rejects.toThrow("MyInstants returned an invalid response.");
    }
    expect(calls().filter((c) => (c as { kind: string }).kind === "search")).toHaveLength(4);
  });

  it("fails at once outside the desktop host", async () => {
    vi.resetModules();
    const catalog = await import("../catalog");
    await expect(catalog.listCatalogSounds("popular")).rejects.toThrow("MyInstants browsing is available in the Gantrove desktop app.");
  });
});
