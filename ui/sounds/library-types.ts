// The records of the sound library shared by every profile.

export interface LibrarySound {
  // An upload: a random UUID; a catalogue sound: "mi-" and the catalogue id made safe.
  id: string;
  name: string;
  size: number;
  duration: number;
  favorite: boolean;
  // Empty for new sounds; older libraries hold one event name here, which the alert conversion reads.
  event: string;
  shortcut?: string;
  source?: "myinstants";
  audioUrl?: string;
  pageUrl?: string;
}

export const kMaxSoundName = 120;
