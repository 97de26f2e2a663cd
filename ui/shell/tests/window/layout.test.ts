// The main window's layout in the real window, at the smallest window and at full HD. Over every
// view, after a failed connect and with a long profile name: nothing of the top bar leaves the
// window, no text spills out of the sidebar or the top bar, no view scrolls sideways, no field
// cuts its placeholder or its link, panels keep apart and text areas have inner padding. A spin
// on the Games page keeps the page in the window; each view opens at its top; the switches are
// switches; the overlay preview is see-through.
import { inflateSync } from "node:zlib";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, Key, until, type WebDriver } from "selenium-webdriver";
import { invokeInPage } from "../../../live/tests/window/live-road";
import { close, continuePastPrompt, Driver, kSoon, previewDrewSample, seedStorage, storageItems } from "./harness";
import { kSidebar } from "../../views";

let driver: Driver;
let session: WebDriver;

const kSizes = [
  { width: 900, height: 680 },
  { width: 1920, height: 1080 },
];

// What a failed connect leaves in the status: the client's whole sentence.
const kLongError =
  "Could not connect to @a_very_long_tiktok_username_1234: the room's LIVE page did not answer within 20 seconds, and the fallback look-up was refused by the server";
const kLongProfileName = "Weekend_charity_marathon_stream!";

// Everything that is wrong with the shown view, as lines; none when it is laid out right.
const kProblems = `
  const problems = [];
  const width = window.innerWidth, height = window.innerHeight;
  const visible = (el) => { const r = el.getBoundingClientRect(); return r.width > 0 && r.height > 0 && getComputedStyle(el).visibility !== "hidden"; };
  const name = (el) => el.id ? "#" + el.id : el.tagName.toLowerCase() + (el.className && typeof el.className === "string" ? "." + el.className.trim().split(/\\s+/).join(".") : "");
  for (const el of document.querySelectorAll(".top-bar, .top-bar *")) {
    if (!visible(el)) continue;
    const r = el.getBoundingClientRect();
    if (r.left < -0.5 || r.right > width + 0.5 || r.top < -0.5 || r.bottom > height + 0.5)
      problems.push("top bar: " + name(el) + " lies outside the window (" + Math.round(r.left) + ".." + Math.round(r.right) + " of " + width + ")");
  }
  // Text in the sidebar and the top bar stays inside its box (cut with an ellipsis if need be).
  for (const el of document.querySelectorAll(".sidebar *, .top-bar *")) {
    const style = getComputedStyle(el);
    if (visible(el) && style.display !== "inline" && style.overflowX === "visible" && el.scrollWidth > el.clientWidth + 1)
      problems.push(name(el) + " spills out of its box (" + el.scrollWidth + " > " + el.clientWidth + ")");
  }
  for (const el of [document.documentElement, document.body, document.getElementById("main-area"), document.getElementById("page")])
    if (el.scrollWidth > el.clientWidth + 1) {
      // Name the outermost elements that stick out, to say where to look.
      const edge = el.getBoundingClientRect().left + el.clientWidth;
      const out = [...el.querySelectorAll("*")].filter((e) => e.getBoundingClientRect().right > edge + 1 && !(e.parentElement?.getBoundingClientRect().right > edge + 1));
      problems.push(name(el) + " scrolls sideways (" + el.scrollWidth + " > " + el.clientWidth + ", past the edge: " + out.slice(0, 3).map(name).join(", ") + ")");
    }
  // Texts that must show whole: placeholders of empty fields and the values of read-only ones.
  // A field scrolls inside when its text does not fit (a search field's clear button included).
  for (const input of document.querySelectorAll(".top-bar input, #page input")) {
    if (!visible(input) || !["text", "search", "url", ""].includes(input.getAttribute("type") ?? "")) continue;
    const text = input.value === "" ? input.placeholder : input.readOnly ? input.value : "";
    if (!text) continue;
    const value = input.value;
    input.value = text;
    const [need, room] = [input.scrollWidth, input.clientWidth];
    input.value = value;
    if (need > room) problems.push("field " + name(input) + " cuts '" + text + "' (" + need + " > " + room + ")");
  }
  // Panels side by side or one above the other keep a gap, and so does what runs down the page
  // between them.
  const panels = [...document.querySelectorAll("#page > *, #page .panel, #page .settings-row")].filter(visible);
  for (const [i, a] of panels.entries())
    for (const b of panels.slice(i + 1)) {
      if (a.contains(b) || b.contains(a)) continue;
      const p = a.getBoundingClientRect(), q = b.getBoundingClientRect();
      const gapX = Math.max(q.left - p.right, p.left - q.right), gapY = Math.max(q.top - p.bottom, p.top - q.bottom);
      if (Math.max(gapX, gapY) < 6) problems.push("panels " + name(a) + " and " + name(b) + " touch");
    }
  for (const area of document.querySelectorAll("#page textarea")) {
    if (visible(area) && parseFloat(getComputedStyle(area).paddingLeft) < 4) problems.push("textarea " + name(area) + " has no inner padding");
  }
  return problems;`;

// The RGB colours of a PNG screenshot (8 bits per channel, RGB or RGBA, not interlaced).
function pngPixels(base64: string): { width: number; height: number; at: (x: number, y: number) => string } {
  const png = Buffer.from(base64, "base64");
  const data: Buffer[] = [];
  let [width, height, channels] = [0, 0, 4];
  for (let at = 8; at < png.length; ) {
    const length = png.readUInt32BE(at);
    const chunk = png.subarray(at + 8, at + 8 + length);
    const type = png.toString("latin1", at + 4, at + 8);
    if (type === "IHDR") [width, height, channels] = [chunk.readUInt32BE(0), chunk.readUInt32BE(4), chunk[9] === 6 ? 4 : 3];
    if (type === "IDAT") data.push(chunk);
    at += 12 + length;
  }
  const raw = inflateSync(Buffer.concat(data));
  const stride = width * channels;
  const out = Buffer.alloc(height * stride);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)]!;
    for (let i = 0; i < stride; i++) {
      const a = i >= channels ? out[y * stride + i - channels]! : 0;
      const b = y > 0 ? out[(y - 1) * stride + i]! : 0;
      const c = y > 0 && i >= channels ? out[(y - 1) * stride + i - channels]! : 0;
      const p = a + b - c;
      const paeth = Math.abs(p - a) <= Math.abs(p - b) && Math.abs(p - a) <= Math.abs(p - c) ? a : Math.abs(p - b) <= Math.abs(p - c) ? b : c;
      const predicted = [0, a, b, (a + b) >> 1, paeth][filter]!;
      out[y * stride + i] = (raw[y * (stride + 1) + 1 + i]! + predicted) & 255;
    }
  }
  const at = (x: number, y: number) => {
    const i = y * stride + x * channels;
    return `${out[i]},${out[i + 1]},${out[i + 2]}`;
  };
  return { width, height, at };
}

async function problems(): Promise<string[]> {
  return session.executeScript<string[]>(kProblems);
}

async function resize(width: number, height: number): Promise<void> {
  await session.manage().window().setRect({ width, height });
  await session.wait(
    async () => (await session.executeScript<number[]>("return [innerWidth, innerHeight]")).join("x") === `${width}x${height}`,
    kSoon,
    `the window never became ${width}x${height}`,
  );
}

// Navigates as a click on the sidebar does (a nav button below a short window's fold is no target
// for the driver's own click).
async function show(view: string): Promise<void> {
  await session.executeScript("[...document.querySelectorAll('.nav-item')].find((b) => b.dataset.view === arguments[0]).click()", view);
  await session.wait(
    async () => await session.executeScript<boolean>("return document.querySelector('.nav-item.active')?.dataset.view === arguments[0]", view),
    kSoon,
  );
}

beforeAll(async () => {
  driver = await Driver.start();
  session = await driver.open();
  await seedStorage(session, {});
  const store = JSON.parse((await storageItems(session))["gantrove.profile-store"]!);
  store.profiles[0].name = kLongProfileName;
  await seedStorage(session, { "gantrove.profile-store": JSON.stringify(store) });
  await continuePastPrompt(session);
  // The host reports a connect that failed; the status keeps it until the next connect.
  await invokeInPage(session, "test_emit_live", {
    events: [{ event: "live-status", payload: { state: "error", username: "", message: kLongError, roomId: "", viewerCount: 0 } }],
  });
  await session.wait(async () => (await session.findElement(By.id("top-live-detail")).getAttribute("textContent")) === kLongError, kSoon);
});
afterAll(async () => {
  // Storage outlives the application: the next file of the suite starts from none, as on a first
  // run, not with this file's long profile name.
  if (session) await seedStorage(session, {}).catch(() => {});
  if (session) await close(session);
  driver?.stop();
});

describe.each(kSizes)("the main window at $width x $height", ({ width, height }) => {
  it("keeps the top bar in the window and every view from scrolling sideways", async () => {
    await resize(width, height);
    const found: string[] = [];
    for (const { name } of kSidebar) {
      await show(name);
      found.push(...(await problems()).map((problem) => `${name}: ${problem}`));
    }
    expect(found).toEqual([]);
    // The status shows the whole error where it is cut.
    expect(await session.findElement(By.css(".live-status-shortcut")).getAttribute("title")).toContain(kLongError);
  });

  it("keeps the Games page in the window after a test spin", async () => {
    await resize(width, height);
    await show("Games");
    await session.findElement(By.xpath('//button[normalize-space()="Spin a test round"]')).click();
    // The round has ended: the winner is shown.
    await session.wait(until.elementLocated(By.css(".game-result.is-winner")), kSoon, "the test round never ended");
    expect(await problems()).toEqual([]);
  });

  it("opens each view at its top", async () => {
    await resize(width, height);
    const found: string[] = [];
    let previous = "Settings";
    await show(previous);
    for (const { name } of kSidebar) {
      await session.executeScript("const page = document.getElementById('page'); page.scrollTop = page.scrollHeight;");
      await show(name);
      const top = await session.executeScript<number>("return document.getElementById('page').scrollTop");
      if (top !== 0) found.push(`${name} (after ${previous}) opens at ${top}`);
      previous = name;
    }
    expect(found).toEqual([]);
  });
});

describe("switches", () => {
  // Each view, and the names its switches must carry.
  const kSwitches = [
    { view: "Sound effects", names: ["Enable sound effects"] },
    { view: "Screens", names: ["Enable OBS sound output"] },
  ];

  it.each(kSwitches)("on $view are drawn as switches and flip from the keyboard", async ({ view, names }) => {
    await show(view);
    const switches = await session.findElements(By.css('#page [role="switch"]'));
    const labels = await Promise.all(switches.map((s) => s.getAttribute("aria-label")));
    expect(labels).toEqual(expect.arrayContaining(names));
    for (const control of switches) {
      // A track wider than high, not the native box.
      const drawn = await session.executeScript<{ appearance: string; wide: boolean }>(
        "const s = getComputedStyle(arguments[0]), r = arguments[0].getBoundingClientRect(); return { appearance: s.appearance || s.webkitAppearance, wide: r.width > r.height * 1.4 };",
        control,
      );
      expect(drawn).toEqual({ appearance: "none", wide: true });
    }
    const first = await session.findElement(By.css(`#page [role="switch"][aria-label="${names[0]}"]`));
    const before = await first.isSelected();
    await session.executeScript("arguments[0].focus()", first);
    await first.sendKeys(Key.SPACE);
    // The page draws itself again: find the switch afresh.
    await session.wait(
      async () => (await session.findElement(By.css(`#page [role="switch"][aria-label="${names[0]}"]`)).isSelected()) !== before,
      kSoon,
      `${names[0]} did not flip with Space`,
    );
  });
});

describe("the overlay preview", () => {
  it("shows the overlay over the editor's backdrop, not on an opaque page", async () => {
    await show("Overlays");
    await session.findElement(By.xpath('//button[contains(., "New overlay")]')).click();
    await previewDrewSample(session);
    // The preview box has taken the frame's 16:9 height and nothing on the page is still moving.
    await session.wait(
      async () =>
        await session.executeScript<boolean>(
          `const r = document.querySelector(".overlay-preview").getBoundingClientRect();
           return r.height > 100 && Math.abs(r.height / r.width - 1080 / 1920) < 0.02 && document.getAnimations().length === 0;`,
        ),
      kSoon,
      "the preview never took its size",
    );
    // Away from the sample box (top left), the frame shows the checkered backdrop behind it.
    const box = await session.executeScript<{ left: number; top: number; right: number; bottom: number }>(
      `const preview = document.querySelector(".overlay-preview");
       preview.scrollIntoView({ block: "end" });
       const r = preview.getBoundingClientRect();
       return { left: r.left, top: r.top, right: Math.min(r.right, innerWidth), bottom: Math.min(r.bottom, innerHeight) };`,
    );
    const shot = pngPixels(await session.takeScreenshot());
    const seen = new Set<string>();
    const [x0, y0] = [box.left + (box.right - box.left) * 0.6, box.top + (box.bottom - box.top) * 0.6];
    for (let y = Math.floor(y0); y < box.bottom - 4; y += 3)
      for (let x = Math.floor(x0); x < box.right - 4; x += 3) seen.add(shot.at(x, y));
    // The backdrop's two squares (#1b2029 and #232936), where an opaque frame shows one colour.
    expect([...seen]).toEqual(expect.arrayContaining(["27,32,41", "35,41,54"]));
  });
});
