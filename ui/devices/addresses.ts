// Which addresses lights and OBS may be reached at. WLED and Home Assistant addresses are parsed as
// URLs, so a host is judged in the form the request will use (127.1 reads 127.0.0.1, 010.0.0.1
// reads 8.0.0.1); the OBS host is judged as typed and goes into the WebSocket address as it is.

export const kWledAddressText = "Enter a local WLED IP address or .local name, such as 192.168.1.50.";
export const kHomeAssistantAddressText = "Use a secure HTTPS Home Assistant address, or an HTTP address on your local network.";
export const kObsHostFormatText = "Use a local IP address or .local host name, such as 127.0.0.1.";
export const kObsHostRangeText = "OBS must be on this PC or your local network.";
export const kObsPortText = "Enter a valid WebSocket port.";

type Octets = [number, number, number, number];

// Four dot-separated decimal numbers 0 to 255. With `canonical`, no leading zeros either: the URL
// parser reads "010" as octal, so the number checked would not be the one connected to.
function ipv4(host: string, canonical: boolean): Octets | null {
  const parts = host.split(".");
  if (parts.length !== 4) return null;
  const pattern = canonical ? /^(0|[1-9][0-9]{0,2})$/ : /^[0-9]{1,3}$/;
  const octets = parts.map((part) => (pattern.test(part) ? Number(part) : 256));
  return octets.every((n) => n <= 255) ? (octets as Octets) : null;
}

function inPrivateRange([a, b]: Octets): boolean {
  return a === 10 || a === 127 || (a === 192 && b === 168) || (a === 172 && b >= 16 && b <= 31);
}

function isWledHost(host: string): boolean {
  if (host === "localhost" || host.endsWith(".local") || host === "4.3.2.1") return true;
  const octets = ipv4(host, false);
  return octets !== null && (inPrivateRange(octets) || (octets[0] === 169 && octets[1] === 254));
}

function isHomeAssistantLocalHost(host: string): boolean {
  if (host === "localhost" || host.endsWith(".local")) return true;
  const octets = ipv4(host, false);
  return octets !== null && inPrivateRange(octets);
}

// The parsed URL; a text that is no URL fails with the parser's own message.
function parseUrl(text: string): URL {
  return new URL(text);
}

// Scheme, host and port alone: no user, password, query or fragment, and the path "/".
function isBareOrigin(url: URL): boolean {
  return url.href === `${url.origin}/`;
}

export function wledOrigin(text: string): string {
  const withScheme = /^https?:\/\//i.test(text) ? text : `http://${text}`;
  const url = parseUrl(withScheme);
  if (url.protocol !== "http:" || !isBareOrigin(url) || !isWledHost(url.hostname.toLowerCase()))
    throw new Error(kWledAddressText);
  return url.origin;
}

export function homeAssistantOrigin(text: string): string {
  const url = parseUrl(text.trim());
  const secure = url.protocol === "https:";
  if (!(secure || url.protocol === "http:") || !isBareOrigin(url)) throw new Error(kHomeAssistantAddressText);
  if (!secure && !isHomeAssistantLocalHost(url.hostname.toLowerCase())) throw new Error(kHomeAssistantAddressText);
  return url.origin;
}

// The host lower-cased. Besides "/", a backslash would end the host inside a ws: address, so
// "evil.example\.local" would reach evil.example: refused like the other delimiters.
export function obsHost(text: string): string {
  const host = text.trim().toLowerCase();
  if (host === "" || /[/\\:?#\s]/.test(host)) throw new Error(kObsHostFormatText);
  if (host === "localhost" || host.endsWith(".local")) return host;
  const octets = ipv4(host, true);
  const local =
    octets !== null &&
    (octets[0] === 10 ||
      host === "127.0.0.1" ||
      (octets[0] === 192 && octets[1] === 168) ||
      (octets[0] === 172 && octets[1] >= 16 && octets[1] <= 31));
  if (!local) throw new Error(kObsHostRangeText);
  return host;
}

export function obsPort(value: unknown): number {
  if (typeof value !== "number" || !Number.isInteger(value) || value < 1 || value > 65535) throw new Error(kObsPortText);
  return value;
}
