// The "tts" overlay event: what the overlays show while an item is spoken. It goes out the way
// every event of the front end does: inside the desktop host only, not awaited, a failure ignored.
import { inHost, invoke } from "../host/bridge";

declare module "../host/commands" {
  interface Commands {
    publish_overlay_event: { args: { event: Record<string, unknown> }; result: number };
  }
}

export function publishTts(username: string, message: string): void {
  if (!inHost()) return;
  invoke("publish_overlay_event", { event: { type: "tts", username, message, eventLabel: "sent a message" } }).catch(() => {});
}
