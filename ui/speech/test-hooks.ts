// Test builds only: the window tests ask whether speech has finished everything it was given (a
// LIVE comment leaves no trace on the page once it has been spoken).
import { pipeline } from "./speech";

declare global {
  interface Window {
    __gantroveSpeech?: { idle(): boolean };
  }
}

export function exposeSpeechState(): void {
  window.__gantroveSpeech = { idle: () => pipeline.idle() };
}
