// A deadline for a whole request: when it passes, the request is aborted (the host cancels it) and
// the call fails with `text`, whatever the request does afterwards.
export function withDeadline<T>(ms: number, text: string, run: (signal: AbortSignal) => Promise<T>): Promise<T> {
  const controller = new AbortController();
  return new Promise<T>((resolve, reject) => {
    const timer = setTimeout(() => {
      const error = new Error(text);
      controller.abort(error);
      reject(error);
    }, ms);
    run(controller.signal).then(
      (value) => {
        clearTimeout(timer);
        resolve(value);
      },
      (error: unknown) => {
        clearTimeout(timer);
        reject(error);
      },
    );
  });
}
