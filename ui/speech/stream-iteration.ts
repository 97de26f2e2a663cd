// Async iteration of ReadableStream where the engine lacks it (WebKitGTK 2.50 does). The
// phonemiser iterates a stream while it starts; without this its first load throws outside any
// request and the worker never answers. Imported first by the worker.
type Iterable = ReadableStream & { [Symbol.asyncIterator]?: unknown; values?: unknown };

async function* streamValues<T>(this: ReadableStream<T>): AsyncGenerator<T, void, undefined> {
  const reader = this.getReader();
  try {
    for (;;) {
      const { done, value } = await reader.read();
      if (done) return;
      yield value;
    }
  } finally {
    reader.releaseLock();
  }
}

if (typeof ReadableStream !== "undefined") {
  const prototype = ReadableStream.prototype as Iterable;
  if (typeof prototype[Symbol.asyncIterator] !== "function") {
    const method = { value: streamValues, writable: true, configurable: true };
    Object.defineProperty(prototype, Symbol.asyncIterator, method);
    if (typeof prototype.values !== "function") Object.defineProperty(prototype, "values", method);
  }
}

export {};
