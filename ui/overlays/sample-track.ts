// The track a Now Playing overlay shows as its sample: in the overlay page's own preview and in
// the Overlays page's test, which must look the same.
export const kSampleTrack = {
  title: "Midnight Signal",
  artist: "Gantrove Sessions",
  album: "Live Room Vol. 1",
} as const;
