// The host commands overlays call, typed into the bridge's command map.
import { invoke } from "../host/bridge";

// What "now_playing" answers for the playing track (null when nothing plays).
export interface NowPlayingReply {
  player: string;
  title: string;
  artist: string;
  album: string;
  artwork: string | null;
}

export interface LikeTotalReply {
  roomId: string;
  likes: number;
}

declare module "../host/commands" {
  interface Commands {
    overlay_source_url: { args: void; result: string };
    now_playing: { args: void; result: NowPlayingReply | null };
    live_like_total: { args: { username: string }; result: LikeTotalReply };
    publish_overlay_event: { args: { event: Record<string, unknown> }; result: number };
  }
}

export function overlaySourceUrl(): Promise<string> {
  return invoke("overlay_source_url");
}

export function nowPlaying(): Promise<NowPlayingReply | null> {
  return invoke("now_playing");
}

export function liveLikeTotal(username: string): Promise<LikeTotalReply> {
  return invoke("live_like_total", { username });
}

// Publishes straight to the command and answers how many streams took the event.
export function publishDirect(event: Record<string, unknown>): Promise<number> {
  return invoke("publish_overlay_event", { event });
}
