// The 33 speech voices: the 28 voices of the Kokoro model and five personas, each spoken through a
// base voice with its own style data, speed factor and pitch shift. Plain data, read by the speech
// feature and by profile files.

export interface Voice {
  id: string;
  label: string;
}

export interface Persona extends Voice {
  baseVoice: string;
  speedFactor: number;
  semitones: number;
}

export const kDefaultVoice = "bm_daniel";

// The model's voices by group; the first letter of an id selects the phonemiser's language
// ("a" American English, "b" British English), the second the gender.
export const MODEL_VOICE_IDS = [
  "af_heart", "af_alloy", "af_aoede", "af_bella", "af_jessica", "af_kore", "af_nicole", "af_nova", "af_river",
  "af_sarah", "af_sky",
  "am_adam", "am_echo", "am_eric", "am_fenrir", "am_liam", "am_michael", "am_onyx", "am_puck", "am_santa",
  "bf_alice", "bf_emma", "bf_isabella", "bf_lily",
  "bm_daniel", "bm_fable", "bm_george", "bm_lewis",
] as const;

export const PERSONAS: readonly Persona[] = [
  { id: "sunshine_host", label: "Sunshine Host · bright and upbeat", baseVoice: "af_bella", speedFactor: 1.08, semitones: 2 },
  { id: "sleepy_sidekick", label: "Sleepy Sidekick · low and laid-back", baseVoice: "am_adam", speedFactor: 0.9, semitones: -1 },
  { id: "theatrical_crooner", label: "Theatrical Crooner · expressive and warm", baseVoice: "bm_george", speedFactor: 1, semitones: 0 },
  { id: "confident_broadcaster", label: "Confident Broadcaster · steady and emphatic", baseVoice: "am_michael", speedFactor: 1.02, semitones: 0 },
  { id: "eccentric_british_storyteller", label: "Eccentric British Storyteller · animated and measured", baseVoice: "bf_emma", speedFactor: 1.06, semitones: 0 },
];

// "af_heart" → "Heart · American English · female".
function modelVoiceLabel(id: string): string {
  const name = id.slice(3);
  const language = id.startsWith("a") ? "American English" : "British English";
  const gender = id[1] === "f" ? "female" : "male";
  return `${name.charAt(0).toUpperCase()}${name.slice(1)} · ${language} · ${gender}`;
}

export const VOICES: readonly Voice[] = [
  ...MODEL_VOICE_IDS.map((id) => ({ id, label: modelVoiceLabel(id) })),
  ...PERSONAS.map(({ id, label }) => ({ id, label })),
];

export function isVoiceId(id: unknown): id is string {
  return typeof id === "string" && VOICES.some((voice) => voice.id === id);
}

// The voice's label, or undefined for an id that is not one of the 33.
export function voiceLabel(id: string): string | undefined {
  return VOICES.find((voice) => voice.id === id)?.label;
}

export function findPersona(id: string): Persona | undefined {
  return PERSONAS.find((persona) => persona.id === id);
}
