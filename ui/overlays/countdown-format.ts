// How a countdown's remaining time is written, on the Overlays page and on the overlay page OBS
// shows (both import this module, so the two never disagree).

// Whole seconds are rounded up, so a countdown shows 00:01 until it has really reached zero.
// From one hour on: "h:mm:ss" (hours not padded); below: "mm:ss". Negative or non-finite
// times show 00:00.
export function formatRemaining(ms: number): string {
  const seconds = Number.isFinite(ms) && ms > 0 ? Math.ceil(ms / 1000) : 0;
  const two = (n: number) => String(n).padStart(2, "0");
  const minutes = Math.floor(seconds / 60) % 60;
  if (seconds >= 3600) return `${Math.floor(seconds / 3600)}:${two(minutes)}:${two(seconds % 60)}`;
  return `${two(Math.floor(seconds / 60))}:${two(seconds % 60)}`;
}
