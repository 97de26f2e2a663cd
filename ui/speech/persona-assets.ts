// Addresses of the persona style files among the front end's assets (fetched by the worker).
import sunshineHost from "./assets/personas/sunshine_host.bin?url";
import sleepySidekick from "./assets/personas/sleepy_sidekick.bin?url";
import theatricalCrooner from "./assets/personas/theatrical_crooner.bin?url";
import confidentBroadcaster from "./assets/personas/confident_broadcaster.bin?url";
import eccentricBritishStoryteller from "./assets/personas/eccentric_british_storyteller.bin?url";

export const kPersonaStyleUrls: Readonly<Record<string, string>> = {
  sunshine_host: sunshineHost,
  sleepy_sidekick: sleepySidekick,
  theatrical_crooner: theatricalCrooner,
  confident_broadcaster: confidentBroadcaster,
  eccentric_british_storyteller: eccentricBritishStoryteller,
};
