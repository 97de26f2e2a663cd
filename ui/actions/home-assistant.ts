// The Home Assistant services Gantrove may call, by entity domain; the first of each is the one
// the Lighting page's test button sends. Shared by the actions reader and editor and the lighting
// feature: one table, so a service the editor offers is always one the reader keeps.
export const kHomeAssistantServices: Readonly<Record<string, readonly string[]>> = Object.freeze({
  light: ["turn_on", "turn_off"],
  switch: ["turn_on", "turn_off"],
  fan: ["turn_on", "turn_off"],
  input_boolean: ["turn_on", "turn_off"],
  cover: ["open_cover", "close_cover", "stop_cover"],
  media_player: ["media_play", "media_pause", "media_stop"],
  lock: ["lock", "unlock"],
  scene: ["turn_on"],
  script: ["turn_on"],
  vacuum: ["start", "pause", "return_to_base"],
});

// The services an entity id's domain allows (none for an unknown domain or a malformed id).
export function servicesFor(entityId: string): readonly string[] {
  const domain = /^([a-z0-9_]+)\.[a-z0-9_]+$/.exec(entityId)?.[1];
  return domain !== undefined && Object.hasOwn(kHomeAssistantServices, domain) ? kHomeAssistantServices[domain]! : [];
}
