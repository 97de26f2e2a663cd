// The real window under WebDriver: WebKitWebDriver on a free loopback port starts the test-only
// executable with --automation; the session drives the window "main". Runs under
// desktop/tests/host/with_display.sh (Xvfb, D-Bus, fresh XDG directories), which ctest provides.
import { spawn, type ChildProcess } from "node:child_process";
import { existsSync, readdirSync, readFileSync, readlinkSync, realpathSync } from "node:fs";
import { createServer } from "node:net";
import { join } from "node:path";
import { By, Capabilities, until, WebDriver } from "selenium-webdriver";
import { Executor, HttpClient } from "selenium-webdriver/http/index.js";
import { kSoon } from "../wait";

const kApp = process.env.GANTROVE_AUTOMATION_BIN ?? "";
const kDriver = process.env.WEBKIT_WEBDRIVER || "/usr/bin/WebKitWebDriver";

// How long a wait in the window gives what should happen soon: generous, for small loaded machines
// (a wait that is met returns at once).
export { kSoon };

// How long the application may take from its start to a window the driver holds.
const kSessionWait = 60_000;

// How long an asynchronous script in the window may run.
export const kScriptWait = 120_000;

// A loopback port nobody listens on at the moment.
export function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => (typeof address === "object" && address ? resolve(address.port) : reject(new Error("no port"))));
    });
  });
}

async function waitForDriver(url: string, process: ChildProcess): Promise<void> {
  const deadline = Date.now() + kSoon;
  while (Date.now() < deadline) {
    if (process.exitCode !== null || process.signalCode !== null)
      throw new Error(`WebKitWebDriver exited with ${process.exitCode ?? process.signalCode}`);
    try {
      if ((await fetch(`${url}/status`)).ok) return;
    } catch {
      // not listening yet
    }
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  throw new Error("WebKitWebDriver did not start");
}

export interface DriverOptions {
  // The environment of the driver and of the applications it starts (default: this process's).
  env?: NodeJS.ProcessEnv;
  // Keep what the driver and the applications write to their standard output and error.
  keepOutput?: boolean;
  // What the driver starts instead of the test-only executable, such as a script that sets limits
  // and then runs it (exec), so the copies are still found by their executable.
  binary?: string;
}

// How much of what the driver and its applications write is kept to explain a failed start.
const kOutputTail = 16_384;

export class Driver {
  private written = "";
  private url = "";
  private process: ChildProcess | undefined;

  private constructor(private readonly options: DriverOptions) {}

  static async start(options: DriverOptions = {}): Promise<Driver> {
    if (!kApp) throw new Error("GANTROVE_AUTOMATION_BIN names no executable");
    const driver = new Driver(options);
    await driver.launch();
    return driver;
  }

  // The port is free when picked but not held: something else may take it before the driver
  // listens, and the driver then exits. A few tries on fresh ports.
  private async launch(): Promise<void> {
    for (let tries = 1; ; tries++) {
      const port = await freePort();
      const child = spawn(kDriver, [`--port=${port}`, "--host=local"], {
        stdio: ["ignore", "pipe", "pipe"],
        env: this.options.env ?? process.env,
      });
      for (const stream of [child.stdout, child.stderr])
        stream.on("data", (chunk: Buffer) => {
          this.written += chunk.toString();
          if (!this.options.keepOutput && this.written.length > 2 * kOutputTail) this.written = this.written.slice(-kOutputTail);
        });
      this.process = child;
      this.url = `http://127.0.0.1:${port}`;
      try {
        await waitForDriver(this.url, child);
        return;
      } catch (error) {
        const exited = child.exitCode !== null || child.signalCode !== null;
        child.kill();
        if (!exited || tries === 3) throw new Error(`${String(error)}; the driver wrote:\n${this.written.slice(-kOutputTail)}`, { cause: error });
      }
    }
  }

  // Starts the application and a session on its main window, with the shell up and usable.
  // `args` are added to the application's command line after --automation.
  async open(args: string[] = []): Promise<WebDriver> {
    let session = await this.session(args);
    if (typeof session === "string") {
      // Once, a start that never reached its window is retried from a fresh driver; what went
      // wrong is said either way.
      const first = session;
      console.warn(`the first start got no window, starting again: ${first}`);
      this.abandon();
      await this.launch();
      session = await this.session(args);
      if (typeof session === "string") throw new Error(`no window in two starts:\n${first}\n${session}`);
    }
    await waitForShell(session);
    // WebDriver's own limit for a script is 30 s; a test's asynchronous script waits for the
    // application's work, which a loaded machine stretches.
    await session.manage().setTimeouts({ script: kScriptWait });
    return session;
  }

  // A session on a newly started application, or why there is none. The driver waits for the
  // application without end: one that exits before its window connects, or hangs on the way,
  // would otherwise hold the test until the test's own time runs out.
  private async session(args: string[]): Promise<WebDriver | string> {
    const capabilities = new Capabilities({
      "webkitgtk:browserOptions": { binary: this.options.binary ?? kApp, args: ["--automation", ...args] },
    });
    const session = WebDriver.createSession(new Executor(new HttpClient(this.url)), capabilities);
    // A session given up on fails later, when its driver ends.
    session.getSession().catch(() => {});
    let timer: NodeJS.Timeout | undefined;
    const late = new Promise<string>((resolve) => {
      timer = setTimeout(() => resolve(`no window after ${kSessionWait / 1000} s; ${this.describe()}`), kSessionWait);
    });
    try {
      return await Promise.race([session.getSession().then(() => session), late]);
    } finally {
      clearTimeout(timer);
    }
  }

  // What the driver and its applications wrote so far (all of it with `keepOutput`).
  output(): string {
    return this.written;
  }

  // The copies of the application running now and the end of what was written.
  private describe(): string {
    const copies = copiesIn();
    const running = copies.length ? `copies running: ${copies.map((c) => `${c.pid} (${c.state})`).join(", ")}` : "no copy of the application runs";
    return `${running}; the driver and application wrote:\n${this.written.slice(-kOutputTail)}`;
  }

  // Ends the driver and every copy of the application in this runtime directory.
  private abandon(): void {
    this.stop();
    for (const copy of copiesIn()) {
      try {
        process.kill(copy.pid, "SIGKILL");
      } catch {
        // gone meanwhile
      }
    }
  }

  stop(): void {
    this.process?.kill();
  }
}

// The start-up screen has gone: start-up ran and the window takes input. Generous: a loaded
// two-core machine starts the web process slowly.
export async function waitForShell(session: WebDriver): Promise<void> {
  try {
    await session.wait(
      async () =>
        await session.executeScript<boolean>(
          "return !!document.getElementById('crumb') && !document.getElementById('startup-screen')",
        ),
      45_000,
    );
  } catch (error) {
    const state = await session
      .executeScript<string>(
        "const s = document.getElementById('startup-screen'); return s ? s.className + ': ' + s.textContent.replace(/\\s+/g, ' ') : 'no screen'",
      )
      .catch((e: unknown) => `page unreadable: ${String(e)}`);
    throw new Error(`the start-up screen never left (${state})`, { cause: error });
  }
}

// Ends the session; the application goes with its window.
export async function close(session: WebDriver): Promise<void> {
  await session.quit().catch(() => {});
  await waitForExit();
}

// The copies of the application running with this session's runtime directory (other suites'
// copies run beside them with runtime directories of their own).
export function copiesIn(): { pid: number; state: string }[] {
  const runtime = process.env.XDG_RUNTIME_DIR;
  if (!runtime) return [];
  const binary = realpathSync(kApp);
  const copies: { pid: number; state: string }[] = [];
  for (const pid of readdirSync("/proc")) {
    if (!/^\d+$/.test(pid)) continue;
    try {
      if (readlinkSync(`/proc/${pid}/exe`) !== binary) continue;
      if (!readFileSync(`/proc/${pid}/environ`, "latin1").split("\0").includes(`XDG_RUNTIME_DIR=${runtime}`)) continue;
      const state = /^State:\s*(.*)$/m.exec(readFileSync(`/proc/${pid}/status`, "latin1"))?.[1] ?? "?";
      copies.push({ pid: Number(pid), state });
    } catch {
      // gone meanwhile, or not ours to read
    }
  }
  return copies;
}

// Only one copy of the application runs per user: a copy started while the last one is still
// shutting down hands its launch over and exits, and no window appears. The running copy removes
// its launch socket when it lets go, so wait for that, or for the copy to be gone (one ended
// abruptly leaves its socket behind, and the next copy replaces it).
async function waitForExit(): Promise<void> {
  const runtime = process.env.XDG_RUNTIME_DIR;
  if (!runtime) return;
  const socket = join(runtime, "app.gantrove.desktop.sock");
  const deadline = Date.now() + 30_000;
  while (existsSync(socket) && copiesIn().length > 0 && Date.now() < deadline) await new Promise((resolve) => setTimeout(resolve, 100));
}

// Replaces the page's local storage (null removes a key), then loads the page again.
export async function seedStorage(session: WebDriver, items: Record<string, string | null>): Promise<void> {
  await session.executeScript(
    `localStorage.clear();
     for (const [key, value] of Object.entries(arguments[0])) if (value !== null) localStorage.setItem(key, value);`,
    items,
  );
  await session.navigate().refresh();
  await waitForShell(session);
}

export async function storageItems(session: WebDriver): Promise<Record<string, string>> {
  return session.executeScript("return Object.fromEntries(Object.entries(localStorage))");
}

export async function textOf(session: WebDriver, id: string): Promise<string> {
  return session.findElement(By.id(id)).getText();
}

export async function click(session: WebDriver, css: string): Promise<void> {
  await session.findElement(By.css(css)).click();
}

// The test build is given no update key and address, so it has no updates: the prompt that
// start-up shows closes by itself once the check has answered.
export async function continuePastPrompt(session: WebDriver): Promise<void> {
  await session.wait(until.elementIsNotVisible(session.findElement(By.id("update-gate"))), kSoon, "the update prompt stayed open");
}

// Passes the update prompt when it is shown; a start that shows none (or has passed it) goes on.
export async function continuePastPromptIfShown(session: WebDriver): Promise<void> {
  const gate = await session.findElement(By.id("update-gate"));
  const button = await session.findElement(By.id("update-continue"));
  await session.wait(async () => !(await gate.isDisplayed()) || (await button.isDisplayed()), kSoon);
  if (await gate.isDisplayed()) {
    await button.click();
    await session.wait(until.elementIsNotVisible(gate), kSoon);
  }
}

// The Overlays page's preview frame has drawn its sample: its page is loaded and painting. The
// sample hides six seconds later; its text stays.
export async function previewDrewSample(session: WebDriver): Promise<void> {
  const frame = await session.wait(until.elementLocated(By.css(".overlay-preview iframe")), kSoon);
  await session.switchTo().frame(frame);
  await session.wait(
    async () => (await session.executeScript<string>("return document.getElementById('message')?.textContent ?? ''")) !== "",
    kSoon,
    "the preview never drew its sample",
  );
  await session.switchTo().defaultContent();
}

// The toast's last text. The line hides 2.6 s after it is shown, and its visible text goes with
// it, while the text itself stays until the next toast: a loaded machine may read after the line
// has hidden.
export async function toastText(session: WebDriver): Promise<string> {
  return (await session.executeScript<string | null>("return document.getElementById('toast').textContent")) ?? "";
}

// Waits until the toast says `text` (or says what `text` accepts).
export async function toastSays(session: WebDriver, text: string | ((said: string) => boolean)): Promise<void> {
  const matches = typeof text === "string" ? (said: string) => said === text : text;
  let said = "";
  await session.wait(async () => matches((said = await toastText(session))), kSoon).catch((error: unknown) => {
    throw new Error(`the toast said "${said}", not ${typeof text === "string" ? `"${text}"` : "what was awaited"}`, { cause: error });
  });
}
