// The "tts" overlay event: what the overlays show while an item is spoken. It goes out the common
// way (inside the desktop host only, not awaited, a failure ignored), labelled "sent a message".
import { publishOverlayEvent } from "../overlays/overlay-event";

export function publishTts(username: string, message: string): void {
  publishOverlayEvent({ type: "tts", username, message });
}
