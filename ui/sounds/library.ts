// The sound library on this PC: the "gantrove-sounds" database (one connection per run of the
// window; a failed open stands for the rest of the run) and the list in memory, loaded once.
import type { LibrarySound } from "./library-types";

const kDatabase = "gantrove-sounds";
const kVersion = 2;
const kSounds = "sounds";
const kFiles = "files";

let connection: Promise<IDBDatabase> | undefined;

function requestResult<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error("Sound storage could not be read."));
  });
}

function openDatabase(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    let request: IDBOpenDBRequest;
    try {
      request = indexedDB.open(kDatabase, kVersion);
    } catch (error) {
      reject(error);
      return;
    }
    request.onupgradeneeded = () => {
      const db = request.result;
      if (!db.objectStoreNames.contains(kSounds)) db.createObjectStore(kSounds, { keyPath: "id" });
      if (!db.objectStoreNames.contains(kFiles)) db.createObjectStore(kFiles);
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? new Error("Sound storage is unavailable."));
    request.onblocked = () => reject(new Error("Sound storage is unavailable."));
  });
}

// The run's one connection, opened on first use.
function database(): Promise<IDBDatabase> {
  connection ??= openDatabase();
  return connection;
}

export async function loadSoundLibrary(): Promise<LibrarySound[]> {
  const db = await database();
  const sounds = await requestResult(db.transaction(kSounds, "readonly").objectStore(kSounds).getAll());
  return sounds as LibrarySound[];
}

export async function readSoundFile(id: string): Promise<Blob | undefined> {
  const db = await database();
  const file: unknown = await requestResult(db.transaction(kFiles, "readonly").objectStore(kFiles).get(id));
  return file instanceof Blob ? file : undefined;
}

// Puts the record and, when given, its file, in one transaction over both stores.
export async function saveLibrarySound(record: LibrarySound, file?: Blob): Promise<void> {
  const db = await database();
  await new Promise<void>((resolve, reject) => {
    const tx = db.transaction([kSounds, kFiles], "readwrite");
    tx.oncomplete = () => resolve();
    tx.onerror = () => reject(tx.error ?? new Error("Sound storage could not be written."));
    tx.onabort = () => reject(tx.error ?? new Error("Sound storage could not be written."));
    tx.objectStore(kSounds).put(record);
    if (file) tx.objectStore(kFiles).put(file, record.id);
  });
}

// ---- The list in memory ------------------------------------------------------------------------

let library: LibrarySound[] = [];
let loaded = false;
let firstLoad: Promise<LibrarySound[]> | undefined;

// Loads the library once per run; later calls share the first load, also its failure.
export function ensureSoundLibrary(): Promise<LibrarySound[]> {
  firstLoad ??= loadSoundLibrary().then(
    (sounds) => {
      library = sounds.filter((sound) => typeof sound?.id === "string");
      loaded = true;
      return library;
    },
    (error: unknown) => {
      loaded = true;
      throw error;
    },
  );
  return firstLoad;
}

// Whether the first load has run (a failed load counts as run).
export function libraryLoaded(): boolean {
  return loaded;
}

export function librarySounds(): readonly LibrarySound[] {
  return library;
}

export function librarySound(id: string): LibrarySound | undefined {
  return library.find((sound) => sound.id === id);
}

// A sound just stored: an upload goes first; a sound already listed is not listed twice.
export function addToLibrary(sound: LibrarySound, first = true): void {
  if (library.some((entry) => entry.id === sound.id)) return;
  library = first ? [sound, ...library] : [...library, sound];
}
