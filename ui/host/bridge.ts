// The one gateway to the desktop host. Nothing else in the front end touches
// window.__GANTROVE__: features call the typed `invoke` and `listen` below, or one of the plug-in
// modules beside this file. In an ordinary browser tab there is no bridge; `inHost()` is false
// and every host-only step is skipped by its caller.
import type { CommandArgs, CommandName, CommandResult } from "./commands";

export interface HostEvent<T = unknown> {
  event: string;
  id: number;
  payload: T;
}

// What the host injects into the top frame of its own pages.
export interface Bridge {
  invoke(cmd: string, args?: unknown): Promise<unknown>;
  listen(event: string, handler: (event: HostEvent) => void): Promise<number>;
  unlisten(event: string, id: number): Promise<unknown>;
  emit(event: string, payload?: unknown): Promise<unknown>;
  emitTo(label: string, event: string, payload?: unknown): Promise<unknown>;
  readonly label: string;
}

declare global {
  interface Window {
    __GANTROVE__?: Bridge;
  }
}

function bridge(): Bridge | undefined {
  const candidate = typeof window === "undefined" ? undefined : window.__GANTROVE__;
  return candidate && typeof candidate.invoke === "function" ? candidate : undefined;
}

function requireBridge(): Bridge {
  const found = bridge();
  if (!found) throw new Error("This needs the Gantrove desktop app.");
  return found;
}

export function inHost(): boolean {
  return bridge() !== undefined;
}

// The label of this window ("main", "gantrove-game-wheel", ...), or undefined outside the host.
export function windowLabel(): string | undefined {
  return bridge()?.label;
}

// Calls a host command. The host rejects with a text; it reaches callers as thrown text, which
// `errorMessage` turns into a sentence.
export function invoke<K extends CommandName>(cmd: K, ...args: CommandArgs<K>): Promise<CommandResult<K>> {
  try {
    return requireBridge().invoke(cmd, args[0]) as Promise<CommandResult<K>>;
  } catch (error) {
    return Promise.reject(error);
  }
}

// Subscribes to a host event; answers the function that ends the subscription.
export async function listen<T>(event: string, handler: (payload: T) => void): Promise<() => void> {
  const host = requireBridge();
  const id = await host.listen(event, (message) => handler(message.payload as T));
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    host.unlisten(event, id).catch(() => {});
  };
}

export function emit(event: string, payload?: unknown): Promise<void> {
  return requireBridge().emit(event, payload).then(() => undefined);
}

export function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  return requireBridge().emitTo(label, event, payload).then(() => undefined);
}

// The text shown for a failure: an error object's message, anything else in its text form.
export function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
