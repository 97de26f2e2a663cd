// The test-only overlay server (app/tests/pages/pages_server_main.cpp): the real server with the
// publish command's broadcast, fed one overlay event per line on its standard input.
import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { createInterface, type Interface } from "node:readline";
import { chromium, type Browser, type BrowserContext, type Page } from "playwright-core";
import { expect } from "vitest";
import { kSoon } from "../../../shell/tests/wait";

const kServer = process.env.GANTROVE_PAGES_SERVER ?? "";

// A wait for the server, a page or Chromium lasts at most kSoon before it counts as hung: on a
// loaded machine starting a process or loading a page can take many seconds.
export { kSoon };

export class PagesServer {
  port = 0;
  private child: ChildProcessWithoutNullStreams | undefined;
  private lines: Interface | undefined;
  private readonly waiting: ((line: string) => void)[] = [];
  private readonly media = mkdtempSync(join(tmpdir(), "gantrove-pages-"));

  // Starts the server, on `port` when given (a restart), else on a free one.
  async start(port = this.port): Promise<void> {
    if (!kServer) throw new Error("GANTROVE_PAGES_SERVER names no executable");
    const child = spawn(kServer, [`--port=${port}`, `--media=${this.media}`]);
    child.stderr.on("data", (data: Buffer) => process.stderr.write(data));
    this.child = child;
    this.lines = createInterface({ input: child.stdout });
    this.lines.on("line", (line) => this.waiting.shift()?.(line));
    const first = await this.next();
    const match = /^port (\d+)$/.exec(first);
    if (!match) throw new Error(`the pages server said "${first}"`);
    this.port = Number(match[1]);
  }

  private next(): Promise<string> {
    return new Promise((resolve, reject) => {
      const timer = setTimeout(() => reject(new Error("the pages server did not answer")), kSoon);
      this.waiting.push((line) => {
        clearTimeout(timer);
        resolve(line);
      });
    });
  }

  // Publishes one event; answers the number of streams that took it, or throws the refusal.
  async publish(event: Record<string, unknown>): Promise<number> {
    if (!this.child) throw new Error("the pages server is not running");
    const answer = this.next();
    this.child.stdin.write(`${JSON.stringify(event)}\n`);
    const line = await answer;
    if (!line.startsWith("ok ")) throw new Error(line);
    return Number(line.slice(3));
  }

  // Stores a file in the media store as the application's sound output does.
  async upload(id: string, type: string, body: Uint8Array): Promise<void> {
    const reply = await fetch(`${this.url()}/cache-audio/${id}`, { method: "POST", headers: { "Content-Type": type }, body: new Blob([body as Uint8Array<ArrayBuffer>]) });
    if (reply.status !== 204) throw new Error(`upload of ${id}: ${reply.status} ${await reply.text()}`);
  }

  url(path = ""): string {
    return `http://127.0.0.1:${this.port}${path}`;
  }

  async stop(): Promise<void> {
    const child = this.child;
    if (!child) return;
    this.child = undefined;
    this.lines?.close();
    await new Promise<void>((resolve) => {
      child.once("exit", () => resolve());
      child.kill("SIGKILL");
    });
  }

  async remove(): Promise<void> {
    await this.stop();
    rmSync(this.media, { recursive: true, force: true });
  }
}

// Debian's Chromium, allowed to start sounds without a gesture as OBS does; loopback only.
export function launchChromium(): Promise<Browser> {
  return chromium.launch({
    executablePath: "/usr/bin/chromium",
    args: ["--no-sandbox", "--autoplay-policy=no-user-gesture-required", "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1"],
  });
}

// Counts the page's event streams that have opened (an open stream is registered on the server),
// and the times a stream failed or dropped.
export const kStreamWatch = `(() => {
  const Native = window.EventSource;
  window.__opens = 0;
  window.__messages = 0;
  window.__errors = 0;
  window.EventSource = class extends Native {
    constructor(url, options) {
      super(url, options);
      this.addEventListener("open", () => { window.__opens += 1; });
      this.addEventListener("error", () => { window.__errors += 1; });
      this.addEventListener("message", () => { window.__messages += 1; });
    }
  };
})();`;

export async function newContext(browser: Browser): Promise<BrowserContext> {
  const context = await browser.newContext({ viewport: { width: 1280, height: 720 }, deviceScaleFactor: 1 });
  context.setDefaultTimeout(kSoon);
  await context.addInitScript(kStreamWatch);
  return context;
}

// The messages the page's streams have delivered so far. This count goes up just before the
// page's own handler runs, in the same task, so a later read from the test sees the page after it.
export function messagesSeen(page: Page): Promise<number> {
  return page.evaluate(() => (window as unknown as { __messages?: number }).__messages ?? 0);
}

// Waits until the page's stream has opened `count` times in all.
export async function streamOpened(page: Page, count = 1): Promise<void> {
  await page.waitForFunction((n) => ((window as unknown as { __opens?: number }).__opens ?? 0) >= n, count, { timeout: kSoon });
}

export function overlayUrl(server: PagesServer, config: Record<string, unknown>, preview = false): string {
  return server.url(`/overlay?config=${encodeURIComponent(JSON.stringify(config))}${preview ? "&preview=1" : ""}`);
}

// A page reacts on its own schedule (its stream, its media loading).
export function eventually<T>(read: () => Promise<T> | T) {
  return expect.poll(read, { timeout: kSoon, interval: 100 });
}
