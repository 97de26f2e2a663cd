// The one rule for MyInstants links, used wherever a catalogue URL is taken in: the catalogue's
// items, stored and imported alerts, and the sound a play starts from. The URL is judged parsed,
// never by a prefix test on its raw text.

// The MyInstants web host, as the host's URL scope and event checks name it.
export const kMyInstantsHost = "www.myinstants.com";
export const kSoundPathPrefix = "/media/sounds/";
export const kPagePathPrefix = "/en/instant/";

// Whether `raw` parses as an https URL on the MyInstants web host, without a port or user info,
// whose path (dot segments and "%2e" already resolved by the parser) begins with `prefix`. Letter
// case of the path is kept.
export function isMyInstantsUrl(raw: unknown, prefix: string): raw is string {
  if (typeof raw !== "string") return false;
  let url: URL;
  try {
    url = new URL(raw);
  } catch {
    return false;
  }
  return (
    url.protocol === "https:" &&
    url.hostname === kMyInstantsHost &&
    url.port === "" &&
    url.username === "" &&
    url.password === "" &&
    url.pathname.startsWith(prefix)
  );
}

export function isMyInstantsSoundUrl(raw: unknown): raw is string {
  return isMyInstantsUrl(raw, kSoundPathPrefix);
}

export function isMyInstantsPageUrl(raw: unknown): raw is string {
  return isMyInstantsUrl(raw, kPagePathPrefix);
}
