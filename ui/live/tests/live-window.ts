// A fresh main window for the LIVE road's tests: new modules, the skeleton, a fake bridge that
// records publishes and broadcasts, storage that can refuse one key, and recording hooks.
import { vi } from "vitest";
import { FakeBridge } from "../../host/tests/fake-bridge";
import { QuotaStorage } from "../../settings/tests/quota-storage";
import { freshWindow } from "../../shell/tests/dom";
import type { LiveHooks } from "../hooks";
import type { LiveEventRecord, LiveStatus } from "../record";

// Storage that refuses writes to the keys in `refused` (as a full quota would) and logs the
// writes it takes.
export class RecordingStorage extends QuotaStorage {
  refused = new Set<string>();
  constructor(private readonly log: string[]) {
    super();
  }
  override setItem(key: string, value: string): void {
    if ([...this.refused].some((prefix) => key.startsWith(prefix)))
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    super.setItem(key, value);
    if (key.startsWith("gantrove.events")) this.log.push("history");
  }
}

export interface LiveWindow {
  bridge: FakeBridge;
  log: string[];
  storage: RecordingStorage;
  // The overlay events published and the records broadcast to the game windows, in order.
  published: Record<string, unknown>[];
  broadcast: LiveEventRecord[];
  hooks: typeof import("../hooks");
  pipeline: typeof import("../pipeline");
  history: typeof import("../history");
  catalog: typeof import("../gift-catalog");
  status: typeof import("../status");
  navigation: typeof import("../../shell/navigation");
}

export const connected: LiveStatus = { state: "connected", username: "streamer", message: "Connected to TikTok LIVE", roomId: "room-1", viewerCount: 1234 };

// Hooks that log their calls; `actions` and the library load can be replaced.
export function recordingHooks(log: string[], overrides: Partial<LiveHooks> = {}): Partial<LiveHooks> {
  let likes = 0;
  let loaded = false;
  return {
    "speech-intake": (r) => void log.push(`speech ${r.type}`),
    "speech-reset": () => void log.push("speech-reset"),
    counters: {
      likes: () => likes,
      updateLikes: (room, count) => void log.push(`likes ${room} ${(likes = count)}`),
      countShare: () => void log.push("share"),
      countFollow: () => void log.push("follow"),
    },
    countdowns: (r) => void log.push(`countdowns ${r.type}`),
    "connection-reset": () => void log.push("connection-reset"),
    "like-total-poll": () => void log.push("like-poll"),
    presence: (connected) => void log.push(`presence ${connected}`),
    "sound-alerts": {
      libraryLoaded: () => loaded,
      loadLibrary: async () => {
        log.push("load-library");
        loaded = true;
      },
      storeConvertedAlerts: () => void log.push("store-alerts"),
      playAlerts: (r) => void log.push(`alerts ${r.type}`),
    },
    actions: async (r) => void log.push(`actions ${r.type} coins=${r.giftCoins}`),
    ...overrides,
  };
}

export async function liveWindow(
  options: { hooks?: (log: string[]) => Partial<LiveHooks>; stored?: Record<string, string>; host?: boolean } = {},
): Promise<LiveWindow> {
  vi.resetModules();
  freshWindow();
  const log: string[] = [];
  const published: Record<string, unknown>[] = [];
  const broadcast: LiveEventRecord[] = [];
  const storage = new RecordingStorage(log);
  for (const [key, value] of Object.entries(options.stored ?? {})) storage.items.set(key, value);
  (await import("../../settings/storage")).useStorage(storage);
  const bridge = new FakeBridge()
    .on("publish_overlay_event", ({ event }) => {
      published.push(structuredClone(event));
      log.push(`publish ${event.type}`);
      return 1;
    })
    .on("live_connection_status", () => ({ state: "disconnected", username: "", message: "Not connected", roomId: "", viewerCount: 0 }));
  if (options.host ?? true) bridge.install();
  bridge.listen("game-live-event", ({ payload }) => {
    broadcast.push(structuredClone(payload as LiveEventRecord));
    log.push("broadcast");
  });
  const hooks = await import("../hooks");
  for (const [name, hook] of Object.entries(options.hooks?.(log) ?? {}))
    hooks.registerLiveHook(name as keyof LiveHooks, hook as never);
  await import("../register");
  const store = await import("../../settings/store");
  store.loadProfileStore();
  (await import("../../settings/username")).loadUsername();
  const history = await import("../history");
  const catalog = await import("../gift-catalog");
  history.loadHistory();
  catalog.loadGiftCatalog();
  logToasts(log);
  return {
    bridge, log, storage, published, broadcast, hooks, history, catalog,
    pipeline: await import("../pipeline"),
    status: await import("../status"),
    navigation: await import("../../shell/navigation"),
  };
}

// Every toast shown goes to the log as "toast <text>", in order with the other entries.
function logToasts(log: string[]): void {
  const toast = document.getElementById("toast")!;
  const own = Object.getOwnPropertyDescriptor(Node.prototype, "textContent")!;
  Object.defineProperty(toast, "textContent", {
    configurable: true,
    get: () => own.get!.call(toast),
    set: (text: string) => {
      log.push(`toast ${text}`);
      own.set!.call(toast, text);
    },
  });
}

// The first import transforms the feature's whole module graph, which takes seconds on a busy
// machine (the hook has the runner's generous limit); later imports of a fresh module set reuse the
// transform.
export async function warmUp(): Promise<void> {
  await import("../register");
}

// A frame has passed: redraws scheduled for the next frame have run.
export function nextFrame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()));
}
