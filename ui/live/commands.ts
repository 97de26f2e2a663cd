// The host's LIVE commands, added to the typed command map.
import type { LiveStatus } from "./record";

// The answer of "live_like_total".
export interface LiveLikeTotal {
  roomId: string;
  likes: number;
}

declare module "../host/commands" {
  interface Commands {
    live_connect: { args: { username: string }; result: LiveStatus };
    live_disconnect: { args: void; result: LiveStatus };
    live_connection_status: { args: void; result: LiveStatus };
    live_like_total: { args: { username: string }; result: LiveLikeTotal };
  }
}
