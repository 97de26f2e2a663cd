// Reading and previewing a 2,000,000-byte profile file of 20 profiles in the real window, and
// applying it into 20 profiles of the same ids. Each run starts from the same storage; the page
// times itself with performance.now(), next to JSON.parse of the same text as the baseline.
import { afterAll, beforeAll, it } from "vitest";
import { By, until, type WebDriver } from "selenium-webdriver";
import { click, close, Driver, seedStorage } from "../../ui/shell/tests/window/harness";
import { utf8Bytes } from "../../ui/profiles/parse";
import { fullSettings } from "../../ui/profiles/tests/fixtures";

const kRuns = Number(process.env.RUNS ?? 5);
const kBytes = 2_000_000;
const ids = Array.from({ length: 20 }, (_, i) => `bench-${i}`);

// Twenty profiles of every setting with gift catalogues, padded to exactly kBytes.
function benchFile(): string {
  const build = (gifts: number, pad: string) =>
    JSON.stringify({
      format: "gantrove-profile",
      configVersion: 1,
      notes: pad,
      profiles: ids.map((id, p) => ({
        id,
        name: `Bench ${p}`,
        icon: "B",
        color: "#336699",
        settings: {
          ...fullSettings(),
          "gantrove.gift-catalog": Array.from({ length: gifts }, (_, g) => ({
            id: String(g + 1), name: `Gift ${g}`, coins: g, icon: `https://cdn.test/${g}.png`, lastSeen: 1700000000000 + g,
          })),
        },
      })),
    });
  let gifts = 0;
  while (utf8Bytes(build(gifts + 50, "")) < kBytes) gifts += 50;
  const room = kBytes - utf8Bytes(build(gifts, ""));
  const text = build(gifts, "x".repeat(room));
  if (utf8Bytes(text) !== kBytes) throw new Error("the file is not 2,000,000 bytes");
  return text;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)]!;

let driver: Driver;
let session: WebDriver;

beforeAll(async () => {
  driver = await Driver.start();
  session = await driver.open();
});
afterAll(async () => {
  if (session) await close(session);
  driver?.stop();
});

async function freshSettingsPage(): Promise<void> {
  const profiles = ids.map((id) => ({ id, name: id, icon: "B", color: "#336699" }));
  await seedStorage(session, {
    "gantrove.profile-store": JSON.stringify({ version: 1, profiles, defaultId: ids[0], activeId: ids[0] }),
  });
  const title = await session.findElement(By.id("update-title"));
  await session.wait(until.elementTextIs(title, "Couldn't check for updates"), 10_000);
  await click(session, "#update-continue");
  await session.wait(until.elementIsNotVisible(session.findElement(By.id("update-gate"))), 5_000);
  await click(session, '.nav-item[data-view="Settings"]');
}

it("profile import figures", async () => {
  const text = benchFile();
  const preview: number[] = [];
  const apply: number[] = [];
  const baseline: number[] = [];
  for (let run = 0; run < kRuns; run++) {
    await freshSettingsPage();
    const read = await session.executeAsyncScript<{ preview: number; baseline: number }>(`
      const [text, done] = [arguments[0], arguments[arguments.length - 1]];
      const b0 = performance.now();
      JSON.parse(text);
      const baseline = performance.now() - b0;
      const input = document.getElementById("import-config");
      const preview = document.getElementById("import-preview");
      const transfer = new DataTransfer();
      transfer.items.add(new File([text], "bench.quibprofile", { type: "application/json" }));
      input.files = transfer.files;
      const start = performance.now();
      const observer = new MutationObserver(() => {
        if (!preview.textContent.includes("Import selected settings")) return;
        observer.disconnect();
        requestAnimationFrame(() => done({ preview: performance.now() - start, baseline }));
      });
      observer.observe(preview, { childList: true, subtree: true });
      input.dispatchEvent(new Event("change"));`, text);
    const applied = await session.executeAsyncScript<number>(`
      const done = arguments[arguments.length - 1];
      const toast = document.getElementById("toast");
      const start = performance.now();
      const observer = new MutationObserver(() => {
        if (!toast.textContent.startsWith("Switched to")) return;
        observer.disconnect();
        done(performance.now() - start);
      });
      observer.observe(toast, { childList: true, subtree: true, characterData: true });
      document.querySelector("[data-import-apply]").click();`);
    preview.push(read.preview);
    baseline.push(read.baseline);
    apply.push(applied);
  }
  const base = median(baseline);
  const line = (label: string, values: number[]) =>
    `${label} ${median(values).toFixed(1)} ms (${(median(values) / base).toFixed(1)}× JSON.parse)`;
  console.log(
    `profile import, ${kBytes.toLocaleString("en")}-byte file of 20 profiles, JavaScriptCore, median of ${kRuns}: ` +
      `${line("parse and preview", preview)}, ${line("apply", apply)}; JSON.parse of the text ${base.toFixed(1)} ms`,
  );
});
