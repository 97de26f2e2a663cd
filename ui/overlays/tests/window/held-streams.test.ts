// The application with a hard limit of 1,024 open files while another local process holds 1,100
// event streams of its overlay server: a game window still opens, the HTTP plug-in still reaches
// a server by name, a later launch still reaches the running copy, and once the streams are gone
// the server takes streams again.
import { execFile } from "node:child_process";
import { chmodSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { connect, type Socket } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, until, type WebDriver } from "selenium-webdriver";
import { close, continuePastPrompt, copiesIn, Driver, kSoon } from "../../../shell/tests/window/harness";

const kApp = process.env.GANTROVE_AUTOMATION_BIN ?? "";
const kOpenFiles = 1024;
const kHeld = 1100;

let folder = "";
let driver: Driver;
let session: WebDriver;
let mainHandle = "";
let port = 0;
let web: Server;
let webHits = 0;
const held: Socket[] = [];

// Runs `script` in the current window; its last argument is the callback of an asynchronous script.
async function inPage<T>(script: string, ...args: unknown[]): Promise<T> {
  return session.executeAsyncScript<T>(script, ...args);
}

const kInvoke = `
  const [cmd, args, done] = arguments;
  window.__GANTROVE__.invoke(cmd, args).then((value) => done({ ok: true, value }), (value) => done({ ok: false, value: String(value) }));`;

// A GET through the HTTP plug-in, read to its end: {status, body} or the refusal's text.
const kFetch = `
  const [url, done] = arguments;
  const G = window.__GANTROVE__;
  (async () => {
    const rid = await G.invoke("plugin:http|fetch", { clientConfig: { method: "GET", url, headers: [], data: null, connectTimeout: 10000 } });
    const head = await G.invoke("plugin:http|fetch_send", { rid });
    let body = "";
    for (;;) {
      const piece = await G.invoke("plugin:http|fetch_read_body", { rid });
      if (piece.data) body += atob(piece.data);
      if (piece.done) break;
    }
    return { status: head.status, body };
  })().then(done, (error) => done({ error: String(error) }));`;

type Outcome = "stream" | "refused" | "closed";

// Opens an event stream and answers what became of it: its head arrived (the server holds it), it
// was answered 503, or it was closed without an answer. A held stream stays open.
function openStream(): Promise<Outcome> {
  return new Promise((resolve) => {
    const socket = connect(port, "127.0.0.1");
    let got = "";
    socket.on("error", () => {});
    socket.on("close", () => resolve(got.startsWith("HTTP/1.1 503 Service Unavailable\r\n") ? "refused" : "closed"));
    socket.on("data", (chunk: Buffer) => {
      got += chunk.toString("latin1");
      if (got.startsWith("HTTP/1.1 200 OK\r\n") && got.includes(": ready\n\n")) {
        socket.removeAllListeners("close");
        held.push(socket);
        resolve("stream");
      }
    });
    socket.on("connect", () =>
      socket.write(`GET /events HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\nAccept: text/event-stream\r\n\r\n`),
    );
  });
}

// The threads of the running copy that serve one overlay connection each (named by the server).
function connectionThreads(pid: number): number {
  let count = 0;
  for (const task of readdirSync(`/proc/${pid}/task`)) {
    try {
      if (readFileSync(`/proc/${pid}/task/${task}/comm`, "latin1").trim() === "gantrove-ovcli") count++;
    } catch {
      // the thread ended while it was being read
    }
  }
  return count;
}

function openFilesLimit(pid: number): string {
  return /^Max open files\s+(\d+)\s+(\d+)/m.exec(readFileSync(`/proc/${pid}/limits`, "latin1"))?.slice(1).join(" ") ?? "";
}

beforeAll(async () => {
  // The driver starts the application through a script that lowers both limits first.
  folder = mkdtempSync(join(tmpdir(), "gantrove-limits-"));
  const limited = join(folder, "gantrove-limited");
  writeFileSync(limited, `#!/bin/sh\nulimit -n ${kOpenFiles} || exit 1\nexec '${kApp}' "$@"\n`);
  chmodSync(limited, 0o755);
  web = createServer((_request, response) => {
    webHits++;
    response.end("reached");
  });
  await new Promise<void>((resolve) => web.listen(0, "127.0.0.1", resolve));

  driver = await Driver.start({ binary: limited });
  session = await driver.open(["--overlay-port=0"]);
  await continuePastPrompt(session);
  mainHandle = await session.getWindowHandle();
  const url = await inPage<{ ok: boolean; value: string }>(kInvoke, "overlay_source_url", {});
  port = Number(/^http:\/\/127\.0\.0\.1:(\d+)\/overlay$/.exec(url.value)?.[1]);
  expect(port).toBeGreaterThan(0);
});

afterAll(async () => {
  for (const socket of held) socket.destroy();
  if (session) await close(session);
  driver?.stop();
  web?.close();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

describe("with 1,100 streams held and 1,024 open files", () => {
  it("the server takes streams only up to its bound and refuses the rest at once", async () => {
    const copies = copiesIn();
    expect(copies).toHaveLength(1);
    expect(openFilesLimit(copies[0]!.pid)).toBe(`${kOpenFiles} ${kOpenFiles}`);
    // In batches, so the server's listen queue never overflows.
    const outcomes: Outcome[] = [];
    while (outcomes.length < kHeld) outcomes.push(...(await Promise.all(Array.from({ length: 100 }, openStream))));
    const count = (outcome: Outcome) => outcomes.filter((o) => o === outcome).length;
    console.log(`of ${kHeld} streams the server took ${count("stream")}, answered ${count("refused")} with 503 and closed ${count("closed")}`);
    expect(count("stream")).toBeGreaterThan(100);
    expect(count("stream")).toBeLessThan(kOpenFiles / 2);
    // Refused while their requests were read, or at once while too many were being read.
    expect(count("refused")).toBeGreaterThan(0);
    // A page is still served beside them.
    const page = await new Promise<string>((resolve) => {
      const socket = connect(port, "127.0.0.1", () => socket.end(`GET /overlay HTTP/1.1\r\nHost: 127.0.0.1:${port}\r\n\r\n`));
      let got = "";
      socket.on("data", (chunk: Buffer) => (got += chunk.toString("latin1")));
      socket.on("close", () => resolve(got.slice(0, got.indexOf("\r\n"))));
      socket.on("error", () => {});
    });
    expect(page).toBe("HTTP/1.1 200 OK");
  });

  it("a game window opens", async () => {
    const options = { label: "gantrove-game-wheel", url: "/index.html?game=wheel", title: "Gantrove · Event wheel", width: 1000, height: 700, minWidth: 640, minHeight: 480, resizable: true };
    expect(await inPage(kInvoke, "plugin:webview|create_webview_window", { options })).toEqual({ ok: true, value: null });
    let game = "";
    await session.wait(async () => {
      game = (await session.getAllWindowHandles()).find((h) => h !== mainHandle) ?? "";
      return game !== "";
    }, kSoon, "no game window");
    await session.switchTo().window(game);
    await session.wait(until.elementLocated(By.css(".game-window .game-result")), kSoon);
    await session.switchTo().window(mainHandle);
  });

  it("the HTTP plug-in reaches a local server by name", async () => {
    const url = `http://localhost:${(web.address() as { port: number }).port}/`;
    expect(await inPage(kFetch, url)).toEqual({ status: 200, body: "reached" });
    expect(webHits).toBe(1);
  });

  it("a later launch reaches the running copy", async () => {
    const code = await new Promise<number | null>((resolve) => {
      execFile(kApp, ["--from-a-later-launch"], (error) => resolve(error ? (error.code as number) ?? null : 0));
    });
    expect(code).toBe(0);
    const title = await session.wait(until.elementLocated(By.css("dialog.app-dialog h2")), kSoon);
    expect(await title.getText()).toBe("Gantrove is already open");
    await session.findElement(By.css("dialog.app-dialog [data-dialog-cancel]")).click();
  });

  it("once the streams are gone, new ones are taken again", async () => {
    for (const socket of held.splice(0)) socket.destroy();
    // Each stream's thread notices at its next look that its page has gone and gives its place
    // back as it ends, one thread after another; once none is left, every place is free again.
    const [copy] = copiesIn();
    await session.wait(async () => connectionThreads(copy!.pid) === 0, kSoon * 2, "the streams' threads never ended");
    const again = await Promise.all(Array.from({ length: 50 }, openStream));
    expect(again).toEqual(Array.from({ length: 50 }, () => "stream"));
    expect(await session.getTitle()).toBe("Gantrove — LIVE control room");
  });
});
