// The speech voices: 28 Kokoro model voices and five personas, each with its display label. Data
// only; the speech pipeline, the voice selects and profile files read it.

export interface Voice {
  id: string;
  label: string;
}

// A persona is a voice of its own: its own style vectors spoken through a base model voice, with a
// speed factor and a pitch shift in semitones.
export interface Persona extends Voice {
  baseVoice: string;
  speedFactor: number;
  semitones: number;
}

// An id that is not among the voices is spoken with this one.
export const DEFAULT_VOICE_ID = "bm_daniel";

const kModelVoices: readonly [language: string, gender: string, names: readonly string[]][] = [
  ["American English", "female", ["af_heart", "af_alloy", "af_aoede", "af_bella", "af_jessica", "af_kore",
    "af_nicole", "af_nova", "af_river", "af_sarah", "af_sky"]],
  ["American English", "male", ["am_adam", "am_echo", "am_eric", "am_fenrir", "am_liam", "am_michael",
    "am_onyx", "am_puck", "am_santa"]],
  ["British English", "female", ["bf_alice", "bf_emma", "bf_isabella", "bf_lily"]],
  ["British English", "male", ["bm_daniel", "bm_fable", "bm_george", "bm_lewis"]],
];

// "af_heart" → "Heart · American English · female".
function modelLabel(id: string, language: string, gender: string): string {
  const name = id.slice(3);
  return `${name.charAt(0).toUpperCase()}${name.slice(1)} · ${language} · ${gender}`;
}

export const MODEL_VOICES: readonly Voice[] = kModelVoices.flatMap(([language, gender, ids]) =>
  ids.map((id) => ({ id, label: modelLabel(id, language, gender) })),
);

export const PERSONAS: readonly Persona[] = [
  { id: "sunshine_host", label: "Sunshine Host · bright and upbeat", baseVoice: "af_bella", speedFactor: 1.08, semitones: 2 },
  { id: "sleepy_sidekick", label: "Sleepy Sidekick · low and laid-back", baseVoice: "am_adam", speedFactor: 0.9, semitones: -1 },
  { id: "theatrical_crooner", label: "Theatrical Crooner · expressive and warm", baseVoice: "bm_george", speedFactor: 1, semitones: 0 },
  { id: "confident_broadcaster", label: "Confident Broadcaster · steady and emphatic", baseVoice: "am_michael", speedFactor: 1.02, semitones: 0 },
  { id: "eccentric_british_storyteller", label: "Eccentric British Storyteller · animated and measured", baseVoice: "bf_emma", speedFactor: 1.06, semitones: 0 },
];

// All 33 voices: the model voices, then the personas.
export const VOICES: readonly Voice[] = [...MODEL_VOICES, ...PERSONAS.map(({ id, label }) => ({ id, label }))];
