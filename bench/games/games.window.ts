// The games in the real window (JavaScriptCore): one LIVE follow handled by the wheel's game window
// with 10,000 stored options (the settings read afresh, 26 tiles drawn, the spin started), and one
// name-spinner draw of 500 players (the manual spin of the names window). Each is timed in the page
// with performance.now(), next to JSON.parse of the stored settings (10,000 options, about 1 MB) in the
// same page as the baseline.
import { afterAll, beforeAll, it } from "vitest";
import { By, until, type WebDriver } from "selenium-webdriver";
import { close, Driver, seedStorage } from "../../ui/shell/tests/window/harness";

const kRuns = Number(process.env.RUNS ?? 25);
const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

const settings = JSON.stringify({
  wheel: {
    options: Array.from({ length: 10_000 }, (_, i) => ({
      id: `00000000-0000-4000-8000-${String(i).padStart(12, "0")}`,
      text: `Option number ${i}`,
      color: "#27c9df",
      weight: 1 + (i % 7),
    })),
  },
});
const players = JSON.stringify(Object.fromEntries(Array.from({ length: 500 }, (_, i) => [`viewer_${i}`, `Viewer nickname ${i}`])));

let driver: Driver;
let session: WebDriver;

beforeAll(async () => {
  driver = await Driver.start();
  session = await driver.open();
  await seedStorage(session, { "gantrove.games.v1": settings, "gantrove.game.names.v1": players });
});
afterAll(async () => {
  if (session) await close(session);
  driver?.stop();
});

// Opens the game's window from the main window and switches to it.
async function openGame(kind: "wheel" | "names"): Promise<void> {
  const main = await session.getWindowHandle();
  await session.executeAsyncScript(
    `window.__GANTROVE__.invoke("plugin:webview|create_webview_window", { options: { label: "gantrove-game-" + arguments[0],
       url: "/index.html?game=" + arguments[0], title: "bench", width: 1000, height: 700, minWidth: 720, minHeight: 500,
       resizable: true } }).then(arguments[1], arguments[1]);`,
    kind,
  );
  let handle = "";
  await session.wait(async () => {
    handle = (await session.getAllWindowHandles()).find((h) => h !== main) ?? "";
    return handle !== "";
  }, 20_000);
  await session.switchTo().window(handle);
  await session.wait(until.elementLocated(By.css(".game-window .game-result")), 20_000);
  await session.sleep(500);
}

it("games figures", async () => {
  const main = await session.getWindowHandle();
  await openGame("wheel");
  const wheel = await session.executeScript<{ event: number[]; baseline: number[] }>(`
    const runs = arguments[0], event = [], baseline = [];
    for (let run = 0; run < runs; run++) {
      const b0 = performance.now();
      JSON.parse(localStorage.getItem("gantrove.games.v1"));
      baseline.push(performance.now() - b0);
      const text = JSON.stringify({ id: String(run), type: "follow", username: "viewer_" + run, nickname: "", timestamp: 1, test: false });
      const t0 = performance.now();
      window.__GANTROVE_EVENT__("game-live-event", text);
      event.push(performance.now() - t0);
    }
    return { event, baseline };`, kRuns);
  await session.close();
  await session.switchTo().window(main);
  await openGame("names");
  const names = await session.executeScript<{ draw: number[]; baseline: number[] }>(`
    const runs = arguments[0], draw = [], baseline = [];
    const spin = document.querySelector(".game-spin");
    for (let run = 0; run < runs; run++) {
      const b0 = performance.now();
      JSON.parse(localStorage.getItem("gantrove.games.v1"));
      baseline.push(performance.now() - b0);
      const t0 = performance.now();
      spin.click();
      draw.push(performance.now() - t0);
    }
    return { draw, baseline };`, kRuns);
  const figure = (label: string, values: number[], base: number[], what: string) =>
    `${label} ${median(values).toFixed(2)} ms (${(median(values) / median(base)).toFixed(1)}× JSON.parse of ${what}, ${median(base).toFixed(2)} ms)`;
  console.log(
    `games, JavaScriptCore, median of ${kRuns}: ` +
      `${figure("a follow in the wheel's window with 10,000 options", wheel.event, wheel.baseline, "the stored settings")}; ` +
      `${figure("one name-spinner draw of 500 players", names.draw, names.baseline, "the stored settings")}`,
  );
});
