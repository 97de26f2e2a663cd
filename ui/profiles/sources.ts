// What profile files look up outside the settings: the sound library and the action images,
// both offered by their own features (a feature not in this build counts as holding nothing),
// and the voice list. Their databases are never opened here: opening one creates it, which would
// break its owner's upgrade.
import { provider } from "../shell/registry";
import { VOICES } from "../speech/voices";
import { isRecord, own } from "./records";

declare module "../shell/registry" {
  interface Providers {
    // The stored action image with this id, or nothing; rejects when the images cannot be read.
    "action-image": (id: string) => Promise<object | null | undefined>;
  }
}

export interface LibraryEntry {
  id: string;
  name: string;
  event: string;
}

// The library's sounds; empty when it is not in this build or cannot be read.
export async function librarySounds(): Promise<LibraryEntry[]> {
  const library = provider("sound-library");
  if (!library) return [];
  try {
    const sounds: readonly unknown[] = await library();
    return sounds.filter(isRecord).flatMap((sound) => {
      const id = own(sound, "id");
      const name = own(sound, "name");
      const event = own(sound, "event");
      if (typeof id !== "string") return [];
      return [{ id, name: typeof name === "string" ? name : id, event: typeof event === "string" ? event : "" }];
    });
  } catch {
    return [];
  }
}

// Whether the image is stored on this PC; rejects when the images cannot be read.
export async function imageStored(id: string): Promise<boolean> {
  const lookup = provider("action-image");
  if (!lookup) return false;
  return (await lookup(id)) != null;
}

export function voiceLabel(id: string): string | undefined {
  return VOICES.find((voice) => voice.id === id)?.label;
}
