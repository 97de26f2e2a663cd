// Redraws that follow the event stream run at most once per frame: a burst of events costs one
// redraw, and the screen cannot show more than that anyway.
const due = new Map<string, () => void>();

export function drawNextFrame(key: string, draw: () => void): void {
  const waiting = due.has(key);
  due.set(key, draw);
  if (waiting) return;
  requestAnimationFrame(() => {
    const latest = due.get(key);
    due.delete(key);
    latest?.();
  });
}
