// The values of a sign-in with a proof key for code exchange (S256): a verifier of 48 random
// bytes, a state of 32, and the challenge that hashes the verifier, each written as unpadded
// Base64url.

export function base64Url(bytes: Uint8Array): string {
  let text = "";
  for (const byte of bytes) text += String.fromCharCode(byte);
  return btoa(text).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}

function randomText(length: number): string {
  return base64Url(crypto.getRandomValues(new Uint8Array(length)));
}

// 64 characters.
export function makeVerifier(): string {
  return randomText(48);
}

// 43 characters.
export function makeState(): string {
  return randomText(32);
}

// The SHA-256 digest of the verifier's ASCII bytes: 43 characters.
export async function challengeFor(verifier: string): Promise<string> {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
  return base64Url(new Uint8Array(digest));
}
