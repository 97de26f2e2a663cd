// Addresses of the 33 voice preview clips among the front end's assets, by voice id.
const clips = import.meta.glob<string>("./assets/previews/*.wav", { query: "?url", import: "default", eager: true });

export function previewUrl(voice: string): string | undefined {
  return clips[`./assets/previews/${voice}.wav`];
}
