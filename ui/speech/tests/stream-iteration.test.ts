import { describe, expect, it, vi } from "vitest";

describe("stream iteration where the engine lacks it", () => {
  it("adds async iteration to ReadableStream, and leaves an engine's own alone", async () => {
    // A stream class as WebKitGTK 2.50 has it: a reader, no async iterator.
    class BareStream extends ReadableStream<string> {}
    Object.defineProperty(BareStream.prototype, Symbol.asyncIterator, { value: undefined, configurable: true });
    Object.defineProperty(BareStream.prototype, "values", { value: undefined, configurable: true });
    vi.stubGlobal("ReadableStream", BareStream);
    vi.resetModules();
    await import("../stream-iteration");
    const stream = new BareStream({
      start(controller) {
        for (const part of ["a", "b", "c"]) controller.enqueue(part);
        controller.close();
      },
    });
    const parts: string[] = [];
    for await (const part of stream as unknown as AsyncIterable<string>) parts.push(part);
    expect(parts).toEqual(["a", "b", "c"]);
    expect(stream.locked).toBe(false);

  });

  it("keeps the engine's own iteration", async () => {
    const native = (ReadableStream.prototype as unknown as Record<symbol, unknown>)[Symbol.asyncIterator];
    vi.resetModules();
    await import("../stream-iteration");
    expect((ReadableStream.prototype as unknown as Record<symbol, unknown>)[Symbol.asyncIterator]).toBe(native);
  });
});
