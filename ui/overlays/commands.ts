// The host commands overlays call, typed into the bridge's command map.
import { invoke } from "../host/bridge";
import { labelForEvent, type OverlayEvent } from "./overlay-event";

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

// Publishes straight to the command with the event's label and answers how many streams took it
// (the test and the now-playing poll read that answer; everything else goes the common road).
export function publishDirect(event: OverlayEvent): Promise<number> {
  const type = event.type === "overlayTest" ? event.sampleType : event.type;
  return invoke("publish_overlay_event", { event: { ...event, eventLabel: labelForEvent(type) } });
}
