// The images of the image step, kept on this PC in the "gantrove-action-images" database, which is
// opened afresh for each operation. Images are added and never removed.
import { cutText } from "../shell/text";

export interface ActionImage {
  id: string;
  name: string;
  blob: Blob;
}

const kDatabase = "gantrove-action-images";
const kStore = "images";
export const kImageTypes = ["image/png", "image/jpeg", "image/webp", "image/gif"];
export const kMaxImageBytes = 26_214_400;
export const kMaxImagePixels = 50_000_000;

export interface DecodedImage {
  width: number;
  height: number;
  close(): void;
}
export type ImageDecoder = (file: Blob) => Promise<DecodedImage>;

// Throws the first rule the file breaks: type, size, name.
export function checkActionImageFile(file: File): void {
  if (!kImageTypes.includes(file.type)) throw new Error("Choose a PNG, JPG, WebP, or GIF image.");
  if (!Number.isInteger(file.size) || file.size < 1 || file.size > kMaxImageBytes) {
    throw new Error("Image must be smaller than 25 MB.");
  }
  if (file.name.trim() === "") throw new Error("The selected image has no filename.");
}

function openImages(): Promise<IDBDatabase> {
  return new Promise((resolve, reject) => {
    const failed = () => new Error("Could not open local image storage.");
    let request: IDBOpenDBRequest;
    try {
      request = indexedDB.open(kDatabase, 1);
    } catch (error) {
      reject(error instanceof Error ? error : failed());
      return;
    }
    request.onupgradeneeded = () => {
      if (!request.result.objectStoreNames.contains(kStore)) request.result.createObjectStore(kStore, { keyPath: "id" });
    };
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error ?? failed());
    request.onblocked = () => reject(failed());
  });
}

export async function saveActionImage(file: File, decode: ImageDecoder = (blob) => createImageBitmap(blob)): Promise<ActionImage> {
  checkActionImageFile(file);
  const bitmap = await decode(file);
  const { width, height } = bitmap;
  bitmap.close();
  if (!(width > 0 && height > 0 && width * height <= kMaxImagePixels)) {
    throw new Error("This image’s dimensions are too large to use safely.");
  }
  const record: ActionImage = { id: crypto.randomUUID(), name: cutText(file.name, 120), blob: file };
  const db = await openImages();
  try {
    await new Promise<void>((resolve, reject) => {
      const failed = () => reject(tx.error ?? new Error("Could not save the image on this PC."));
      const tx = db.transaction(kStore, "readwrite");
      tx.oncomplete = () => resolve();
      tx.onerror = failed;
      tx.onabort = failed;
      tx.objectStore(kStore).put(record);
    });
  } finally {
    db.close();
  }
  return record;
}

export function isImageId(id: unknown): id is string {
  return typeof id === "string" && /^[0-9a-fA-F-]{36}$/.test(id);
}

// The stored image, or nothing; an id that cannot be one answers nothing without opening anything.
export async function readActionImage(id: string): Promise<ActionImage | undefined> {
  if (!isImageId(id)) return undefined;
  const db = await openImages();
  try {
    return await new Promise<ActionImage | undefined>((resolve, reject) => {
      const request = db.transaction(kStore, "readonly").objectStore(kStore).get(id);
      request.onsuccess = () => resolve((request.result as ActionImage | undefined) ?? undefined);
      request.onerror = () => reject(request.error ?? new Error("Could not read the saved image."));
    });
  } finally {
    db.close();
  }
}
