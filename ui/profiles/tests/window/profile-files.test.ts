// Profile files in the real window: a file chosen in the Settings page is imported as a new
// profile; exporting that profile writes a file to the download directory that parses back to the
// same settings, and a second export on the same day gets a file of its own.
import { mkdtempSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, until, type WebDriver } from "selenium-webdriver";
import { click, close, continuePastPrompt, Driver, kSoon, seedStorage, storageItems, toastSays } from "../../../shell/tests/window/harness";
import { parseProfileFile } from "../../parse";
import { fileText, fullSettings } from "../fixtures";

let driver: Driver;
let session: WebDriver;

// The download directory with_display.sh configures for the application.
function downloadDirectory(): string {
  const dirs = readFileSync(join(process.env.XDG_CONFIG_HOME ?? "", "user-dirs.dirs"), "utf8");
  const match = /^XDG_DOWNLOAD_DIR="(.*)"$/m.exec(dirs);
  if (!match?.[1]) throw new Error("no download directory configured");
  return match[1];
}

// The exported files once `count` of them are there and written whole (a download is written in
// place, and a file can be seen before its last byte).
async function exportedFiles(count: number): Promise<string[]> {
  const dir = downloadDirectory();
  const list = () => readdirSync(dir).filter((name) => name.startsWith("Gantrove_imported-show_") && name.endsWith(".quibprofile")).sort();
  const whole = (name: string) => {
    try {
      parseProfileFile(readFileSync(join(dir, name), "utf8"));
      return true;
    } catch {
      return false;
    }
  };
  await session.wait(async () => list().length >= count && list().every(whole), kSoon, `${count} exported files were never there whole (${list().join(", ")})`);
  return list().map((name) => join(dir, name));
}

async function exportCard(id: string): Promise<void> {
  await session.findElement(By.xpath(`//article[@data-profile="${id}"]//button[normalize-space()="Export"]`)).click();
}

beforeAll(async () => {
  driver = await Driver.start();
  session = await driver.open();
  await seedStorage(session, {});
  await continuePastPrompt(session);
});
afterAll(async () => {
  if (session) await close(session);
  driver?.stop();
});

describe("profile files in the real window", () => {
  let createdId = "";

  it("imports a chosen file as a new profile and exports it back to the same settings", async () => {
    const source = join(mkdtempSync(join(tmpdir(), "gantrove-import-")), "show.quibprofile");
    writeFileSync(source, fileText([{ id: "show-1", name: "Imported show", icon: "IS", color: "#aa33cc", settings: fullSettings() }]));

    await click(session, '.nav-item[data-view="Settings"]');
    await session.findElement(By.id("import-config")).sendKeys(source);
    const preview = await session.findElement(By.id("import-preview"));
    await session.wait(until.elementTextContains(preview, "Import preview"), kSoon);
    expect(await preview.findElement(By.css("select")).getAttribute("value")).toBe("");
    await click(session, "[data-import-apply]");
    await toastSays(session, "1 profile imported.");

    const store = JSON.parse((await storageItems(session))["gantrove.profile-store"]!);
    expect(store.profiles.map((p: { name: string }) => p.name)).toEqual(["Local setup", "Imported show"]);
    createdId = store.profiles[1].id;

    await click(session, '.nav-item[data-view="Profiles"]');
    await exportCard(createdId);
    await toastSays(session, "Profile exported as .quibprofile.");
    const [exported] = await exportedFiles(1);
    const { file } = parseProfileFile(readFileSync(exported!, "utf8"));
    expect(file.profiles.map((p) => [p.id, p.name])).toEqual([[createdId, "Imported show"]]);
    expect(file.profiles[0]!.settings).toEqual(fullSettings());
  });

  it("gives a second export on the same day a file of its own", async () => {
    await exportCard(createdId);
    const files = await exportedFiles(2);
    // Named by the day of the export: two exports either side of midnight have days of their own.
    const days = new Set(files.map((path) => /_(\d{4}-\d\d-\d\d)/.exec(path)?.[1]));
    const ends = files.map((path) => path.replace(/.*_\d{4}-\d\d-\d\d/, ""));
    expect(ends).toEqual(days.size === 1 ? [" (1).quibprofile", ".quibprofile"] : [".quibprofile", ".quibprofile"]);
    expect(readFileSync(files[0]!, "utf8").length).toBeGreaterThan(0);
    for (const path of files) expect(parseProfileFile(readFileSync(path, "utf8")).file.profiles[0]!.id).toBe(createdId);
  });
});
