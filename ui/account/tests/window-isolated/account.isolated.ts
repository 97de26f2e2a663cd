// Signing in in the real window, end to end, inside the namespace isolate.sh makes: the account
// page opens in the "browser" (a recording handler), a later launch brings the callback link, the
// token exchange reaches the stand-in service over real TLS, the token lands in the credential
// store, and no secret shows up in the host's output or the page's console.
import { spawn } from "node:child_process";
import { createHash, randomBytes } from "node:crypto";
import { appendFileSync, existsSync, mkdirSync, readFileSync, writeFileSync, chmodSync } from "node:fs";
import { join } from "node:path";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { By, type WebDriver } from "selenium-webdriver";
import { click, close, continuePastPrompt, Driver, kSoon, textOf, toastSays } from "../../../shell/tests/window/harness";
import { AccountService, kUser } from "./account-service";

const kApp = process.env.GANTROVE_AUTOMATION_BIN ?? "";
const kExpired = "This sign-in link expired. Start again from Gantrove.";
const dataHome = process.env.XDG_DATA_HOME ?? "";
const openedLog = join(dataHome, "opened.log");

let service: AccountService;
let driver: Driver;
let session: WebDriver | undefined;
const secrets: string[] = [];
const launchOutput: string[] = [];

// The system's default https handler, in this session's private XDG directories: it writes each
// URL it is given to opened.log.
function installBrowser(): void {
  const program = join(dataHome, "browser");
  writeFileSync(program, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${openedLog}'\n`);
  chmodSync(program, 0o700);
  mkdirSync(join(dataHome, "applications"), { recursive: true });
  writeFileSync(
    join(dataHome, "applications", "gantrove-test-browser.desktop"),
    `[Desktop Entry]\nType=Application\nName=Browser\nNoDisplay=true\nExec=${program} %u\nMimeType=x-scheme-handler/https;\n`,
  );
  const config = process.env.XDG_CONFIG_HOME ?? "";
  appendFileSync(join(config, "mimeapps.list"), "[Default Applications]\nx-scheme-handler/https=gantrove-test-browser.desktop\n");
}

const opened = () => (existsSync(openedLog) ? readFileSync(openedLog, "utf8").split("\n").filter(Boolean) : []);

// A later launch of the application with `link`; answers once that process has handed it over.
function launchAgain(link: string): Promise<number | null> {
  return new Promise((resolve) => {
    const child = spawn(kApp, [link], { stdio: ["ignore", "pipe", "pipe"] });
    let written = "";
    child.stdout.on("data", (chunk: Buffer) => (written += chunk.toString()));
    child.stderr.on("data", (chunk: Buffer) => (written += chunk.toString()));
    child.on("exit", (code) => {
      launchOutput.push(written);
      resolve(code);
    });
  });
}

// Keeps what the page writes to its console, and its uncaught failures, from now on.
const kWrapConsole = `
  window.__console = [];
  for (const level of ["log", "info", "warn", "error", "debug"]) {
    const write = console[level];
    console[level] = (...args) => { window.__console.push(args.map(String).join(" ")); write.apply(console, args); };
  }
  window.addEventListener("error", (e) => window.__console.push(String(e.message)));
  window.addEventListener("unhandledrejection", (e) => window.__console.push(String(e.reason)));`;

const kSession = `
  const done = arguments[arguments.length - 1];
  window.__GANTROVE__.invoke("plugin:keyring|get_secret", { service: "app.gantrove.desktop", user: "account-session" })
    .then((bytes) => done(bytes === null ? null : new TextDecoder().decode(Uint8Array.from(bytes))), (e) => done("failed: " + e));`;

const kHttpProbe = `
  const done = arguments[arguments.length - 1];
  window.__GANTROVE__.invoke("plugin:http|fetch_cancel", { rid: 0 }).then(() => done("ok"), (e) => done(String(e)));`;

async function start(args: string[] = []): Promise<WebDriver> {
  session = await driver.open(args);
  await session.executeScript(kWrapConsole);
  await continuePastPrompt(session);
  return session;
}

async function accountSection(s: WebDriver, contains: string): Promise<void> {
  // The section is drawn anew as the account state changes: read it afresh each time.
  const says = async () => {
    try {
      return (await s.findElement(By.id("settings-account-content")).getText()).includes(contains);
    } catch {
      return false;
    }
  };
  await s.wait(says, kSoon, `the account section never said "${contains}"`);
}

async function expectNoSecrets(s: WebDriver): Promise<void> {
  const console = await s.executeScript<string[]>("return window.__console");
  for (const secret of secrets.filter(Boolean)) {
    for (const line of console) expect(line).not.toContain(secret);
    expect(driver.output()).not.toContain(secret);
    for (const output of launchOutput) expect(output).not.toContain(secret);
  }
}

const base64Url = (bytes: Buffer) => bytes.toString("base64").replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");

beforeAll(async () => {
  service = new AccountService();
  await service.start();
  installBrowser();
  driver = await Driver.start({ keepOutput: true });
});
// A case that failed leaves its window open: close it, or the next case's copy of the application
// would hand its launch over to this one and exit, and that case would wait for a window forever.
afterEach(async () => {
  if (session) await close(session);
  session = undefined;
});
afterAll(async () => {
  if (session) await close(session);
  driver?.stop();
  await service?.stop();
});

describe("account sign-in in the real window", () => {
  it("signs in through the browser and the callback link; a replayed link does nothing; sign-out works with the service down", async (ctx) => {
    const s = await start();
    // The exchange needs the host's HTTP plug-in; a host built without it knows no such command.
    const probe = await s.executeAsyncScript<string>(kHttpProbe);
    if (probe === "command plugin:http|fetch_cancel not found") {
      await service.stop();
      await close(s);
      session = undefined;
      ctx.skip();
    }
    await click(s, '.nav-item[data-view="Settings"]');
    await accountSection(s, "Sign in through your browser");
    await s.findElement(By.xpath('//div[@id="settings-account-content"]//button[normalize-space()="Sign in"]')).click();
    await s.wait(async () => opened().length === 1, kSoon, "the account page was not opened");
    const page = new URL(opened()[0]!);
    expect(`${page.origin}${page.pathname}`).toBe(`https://${process.env.GANTROVE_SERVICE_HOST}/Gantrove/account/`);
    expect([...page.searchParams.keys()]).toEqual(["mode", "client", "state", "challenge", "device_id"]);
    const state = page.searchParams.get("state")!;
    service.code = base64Url(randomBytes(24));
    const link = `gantrove://auth/callback?code=${service.code}&state=${state}`;
    secrets.push(service.code, service.token, link);

    expect(await launchAgain(link)).toBe(0);
    await s.wait(async () => service.paths().includes("POST /Gantrove/api/auth/token"), kSoon, "no token exchange");
    const exchange = service.requests.find((r) => r.path === "/Gantrove/api/auth/token")!;
    const body = JSON.parse(exchange.body) as Record<string, string>;
    secrets.push(body.verifier!);
    expect(exchange.body).toBe(JSON.stringify({ code: service.code, state, verifier: body.verifier, device_id: page.searchParams.get("device_id") }));
    expect(body.verifier).toHaveLength(64);
    expect(base64Url(createHash("sha256").update(body.verifier!).digest())).toBe(page.searchParams.get("challenge"));
    expect(exchange.authorization).toBeUndefined();

    await accountSection(s, kUser.email);
    expect(await textOf(s, "crumb")).toBe("Settings");
    const shortcut = async () => [await textOf(s, "account-shortcut-name"), await textOf(s, "account-shortcut-email")].join(" ");
    await s.wait(async () => (await shortcut()) === `${kUser.display_name} @${kUser.tiktok_username}`, kSoon).catch(async (error: unknown) => {
      throw new Error(`the account button says "${await shortcut()}"`, { cause: error });
    });
    expect(await s.executeAsyncScript(kSession)).toBe(service.token);
    expect(service.requests.filter((r) => r.path === "/Gantrove/api/me").every((r) => r.authorization === `Bearer ${service.token}`)).toBe(true);

    expect(await launchAgain(link)).toBe(0);
    await new Promise((resolve) => setTimeout(resolve, 2_000));
    expect(service.paths().filter((p) => p === "POST /Gantrove/api/auth/token")).toHaveLength(1);
    expect(await s.findElements(By.css("dialog.app-dialog"))).toHaveLength(0);

    await service.stop();
    await s.executeScript("document.getElementById('toast').textContent = ''");
    await s.findElement(By.xpath('//button[normalize-space()="Sign out"]')).click();
    await s.wait(async () => (await s.executeAsyncScript(kSession)) === null, kSoon, "the token stayed");
    await toastSays(s, (text) => text !== "");  // why the sign-out failed
    await expectNoSecrets(s);
    await close(s);
    session = undefined;
  });

  it("a first launch with a sign-in link and nothing pending says the link expired", async () => {
    await service.start();
    const seen = service.paths().length;
    const s = await start([`gantrove://auth/callback?code=late-code&state=${"s".repeat(43)}`]);
    await toastSays(s, kExpired);
    expect(service.paths().slice(seen)).not.toContain("POST /Gantrove/api/auth/token");
    await expectNoSecrets(s);
    await close(s);
    session = undefined;
  });

  it("tells the service and the account view when this device connects to a LIVE", async () => {
    await service.start();
    let s = await start();
    // Signed in as a completed sign-in leaves it: the token in the credential store, then a start.
    const stored = await s.executeAsyncScript<string>(
      `const done = arguments[arguments.length - 1];
      window.__GANTROVE__.invoke("plugin:keyring|set_secret", { service: "app.gantrove.desktop", user: "account-session", secret: Array.from(new TextEncoder().encode(arguments[0])) })
        .then(() => done("ok"), (e) => done(String(e)));`,
      service.token,
    );
    expect(stored).toBe("ok");
    await close(s);
    s = await start();
    await s.wait(async () => (await textOf(s, "account-shortcut-name")) === kUser.display_name, kSoon, "the start-up refresh found no user");
    await click(s, '.nav-item[data-view="Settings"]');
    await accountSection(s, "Not connected to a LIVE");

    const presence = () => service.requests.filter((r) => r.path === "/Gantrove/api/presence");
    const status = (state: string, message: string) => ({
      event: "live-status",
      payload: { state, username: "road_runner", message, roomId: state === "connected" ? "7001" : "", viewerCount: 0 },
    });
    const emit = (payload: unknown) =>
      s.executeAsyncScript<string>(
        `const done = arguments[arguments.length - 1];
        window.__GANTROVE__.invoke("test_emit_live", { events: [arguments[0]] }).then(() => done("ok"), (e) => done(String(e)));`,
        payload,
      );
    expect(await emit(status("connecting", "Connecting to TikTok LIVE"))).toBe("ok");
    await accountSection(s, "Connecting to LIVE…");
    // The start-up refresh and the connecting state send presence too, each on its own time: the
    // update that says connected is the one this change owes.
    const before = presence().length;
    expect(await emit(status("connected", "Connected to TikTok LIVE"))).toBe("ok");
    await accountSection(s, "Connected to @road_runner");
    const connected = () => presence().slice(before).find((r) => r.body === '{"tiktok_connected":true}');
    await s.wait(async () => connected() !== undefined, kSoon, "no presence update after connecting");
    expect(connected()).toMatchObject({ method: "POST", authorization: `Bearer ${service.token}` });
    // The view's button is fixed when it is drawn: drawn again, it manages the connection.
    await click(s, '.nav-item[data-view="Home"]');
    await click(s, '.nav-item[data-view="Settings"]');
    await accountSection(s, "Manage connection");
    await close(s);
    session = undefined;
  });

  it("without a Secret Service nothing is stored anywhere", async () => {
    // No session bus at all, so no Secret Service can be reached.
    driver.stop();
    driver = await Driver.start({ keepOutput: true, env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: "unix:path=/nonexistent/bus" } });
    const before = opened().length;
    const code = base64Url(randomBytes(24));
    const state = base64Url(randomBytes(32));
    secrets.push(code, state);
    const s = await start([`gantrove://auth/callback?code=${code}&state=${state}`]);
    await toastSays(s, (text) => text.startsWith("The credential store is not available: "));
    await click(s, '.nav-item[data-view="Settings"]');
    await accountSection(s, "Couldn’t load your account");
    await accountSection(s, "The credential store is not available");
    const stored = await s.executeAsyncScript<{ items: Record<string, string>; databases: string[] }>(`
      const done = arguments[arguments.length - 1];
      indexedDB.databases().then((list) => done({ items: Object.fromEntries(Object.entries(localStorage)), databases: list.map((d) => d.name) }));`);
    const keys = Object.keys(stored.items);
    expect(keys.filter((key) => !key.startsWith("gantrove.") || /account|session|pkce|token/.test(key))).toEqual([]);
    for (const value of Object.values(stored.items)) {
      expect(value).not.toContain(code);
      expect(value).not.toContain(state);
    }
    // The sound library's database is the only one the page keeps.
    expect(stored.databases.filter((name) => name !== "gantrove-sounds")).toEqual([]);
    expect(opened()).toHaveLength(before);
    await expectNoSecrets(s);
    await close(s);
    session = undefined;
  });
});

