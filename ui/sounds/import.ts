// Taking sound files into the library: the file picker's and the drop area's files, checked,
// measured, stored with their file, and counted for one toast.
import { cutText } from "../shell/text";
import { addToLibrary, librarySounds, saveLibrarySound } from "./library";
import type { LibrarySound } from "./library-types";

export const kAcceptedSounds = "audio/mpeg,audio/wav,audio/ogg,.mp3,.wav,.ogg";
const kMeasureMs = 5000;

// The file's duration in seconds from its metadata; 0 on an error or after 5 s.
export function measureDuration(file: Blob): Promise<number> {
  return new Promise((resolve) => {
    const url = URL.createObjectURL(file);
    const audio = new Audio();
    let done = false;
    const finish = (seconds: number) => {
      if (done) return;
      done = true;
      clearTimeout(timer);
      URL.revokeObjectURL(url);
      audio.removeAttribute("src");
      resolve(seconds);
    };
    const timer = setTimeout(() => finish(0), kMeasureMs);
    audio.preload = "metadata";
    audio.addEventListener("loadedmetadata", () => finish(audio.duration));
    audio.addEventListener("error", () => finish(0));
    audio.src = url;
  });
}

function acceptable(file: File): boolean {
  const name = file.name.toLowerCase();
  if (![".mp3", ".wav", ".ogg"].some((ending) => name.endsWith(ending))) return false;
  if (file.size === 0) return false;
  if (file.type !== "" && !file.type.startsWith("audio/")) return false;
  return !librarySounds().some((sound) => sound.name.toLowerCase() === name && sound.size === file.size);
}

export interface ImportResult {
  added: LibrarySound[];
  skipped: number;
}

// Handles the files in turn; the newest added sound is first in the library.
export async function importSoundFiles(files: readonly File[], measure = measureDuration): Promise<ImportResult> {
  const result: ImportResult = { added: [], skipped: 0 };
  for (const file of files) {
    if (!acceptable(file)) {
      result.skipped += 1;
      continue;
    }
    const duration = await measure(file);
    if (!Number.isFinite(duration) || duration <= 0) {
      result.skipped += 1;
      continue;
    }
    const record: LibrarySound = {
      id: crypto.randomUUID(),
      name: cutText(file.name, 120),
      size: file.size,
      duration,
      favorite: false,
      event: "",
    };
    try {
      await saveLibrarySound(record, file);
      addToLibrary(record);
      result.added.push(record);
    } catch {
      result.skipped += 1;
    }
  }
  return result;
}

// The toast after an import; none when nothing was added or skipped.
export function importToast({ added, skipped }: ImportResult): string | undefined {
  if (added.length === 0 && skipped === 0) return undefined;
  const skippedText = skipped > 0 ? ` · ${skipped} skipped (valid MP3/WAV/OGG, no duplicates)` : "";
  return `${added.length} sound(s) added${skippedText}.`;
}
