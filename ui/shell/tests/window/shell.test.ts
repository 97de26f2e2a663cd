// The shell in the real window: start-up, the update prompt of a build with no update address and
// of one whose check fails, navigation and the account section, the first-run migration, and a
// storage quota that refuses every write.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, Key, until, type WebDriver } from "selenium-webdriver";
import { click, close, continuePastPrompt, Driver, freePort, kSoon, seedStorage, storageItems, textOf, toastSays } from "./harness";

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

describe("the shell in the real window", () => {
  it("starts, closes the update prompt of a build with no updates, and navigates", async () => {
    expect(await session.getTitle()).toBe("Gantrove — LIVE control room");
    // The updater itself answered the check: this build names no update address, so it has no
    // updates and the prompt closes without a click or a failure.
    await continuePastPrompt(session);
    expect(await session.executeScript("return document.getElementById('update-error').textContent")).toBe("");
    // Second launch and deep links answer, so start-up completes; the account line keeps its
    // sign-in text until an account is known.
    expect(await textOf(session, "account-shortcut-email")).toBe("Sign in");
    expect(await textOf(session, "app-version")).toBe("1.9.12");
    await click(session, '.nav-item[data-view="Profiles"]');
    expect(await textOf(session, "crumb")).toBe("Profiles");
    expect(await session.findElement(By.css(".profile-card.is-current input")).getAttribute("value")).toBe("Local setup");
    await click(session, ".account-button");
    expect(await textOf(session, "crumb")).toBe("Settings");
    const active = await session.findElements(By.css(".nav-item.active"));
    expect(await Promise.all(active.map((b) => b.getAttribute("data-view")))).toEqual(["Settings"]);
  });

  it("a search for the account scrolls its section to the top of the page", async () => {
    await continuePastPrompt(session);
    const search = await session.findElement(By.id("app-search"));
    await search.clear();
    await search.sendKeys("account", Key.ENTER);
    await session.wait(async () => (await textOf(session, "crumb")) === "Settings", kSoon, "the search did not open Settings");
    // The rows below the section are shorter than the page: without room at the page's end the
    // scroll stops with the section still below the top.
    const offset = `const page = document.getElementById("page");
      const section = document.getElementById("settings-account-section");
      return section.getBoundingClientRect().top - page.getBoundingClientRect().top - page.clientTop;`;
    await session
      .wait(async () => Math.abs(await session.executeScript<number>(offset)) < 1, kSoon)
      .catch(async (error) => {
        throw new Error(`the account section stayed ${await session.executeScript<number>(offset)} px below the top`, { cause: error });
      });
  });

  it("moves the settings of the time before profiles under the default profile", async () => {
    await seedStorage(session, {
      "gantrove.username": "oldname",
      "gantrove.preferences": JSON.stringify({ theme: "light", accent: "#ABCDEF" }),
      "gantrove.automations": "[]",
    });
    const stored = await storageItems(session);
    expect(stored).toMatchObject({
      "gantrove.username.default": "oldname",
      "gantrove.automations.default": "[]",
    });
    expect(Object.keys(stored).filter((key) => !key.includes(".default") && key !== "gantrove.profile-store")).toEqual([]);
    expect(JSON.parse(stored["gantrove.profile-store"]!)).toMatchObject({ defaultId: "default", activeId: "default" });
    expect(await session.executeScript("return document.documentElement.dataset.theme")).toBe("light");
    await continuePastPrompt(session);
    await click(session, '.nav-item[data-view="Settings"]');
    expect(await session.findElement(By.id("settings-username")).getAttribute("value")).toBe("oldname");
  });

  it("at the storage quota every save tells the user and the stored text stays", async () => {
    await seedStorage(session, {});
    await continuePastPrompt(session);
    // Fill the origin's storage to the last byte, halving the chunk until nothing more fits.
    await session.executeScript(`
      let n = 0;
      for (let size = 1 << 20; size >= 1; ) {
        try { localStorage.setItem("fill" + n++, "x".repeat(size)); } catch { size = Math.floor(size / 2); }
      }`);
    const before = await storageItems(session);

    await click(session, '.nav-item[data-view="Settings"]');
    const theme = await session.findElement(By.css("select[aria-label=Appearance]"));
    await theme.findElement(By.css('option[value="light"]')).click();
    await toastSays(session, "Settings could not be saved. Check this app’s storage permissions.");
    expect(await session.executeScript("return document.documentElement.dataset.theme")).toBe("dark");

    const username = await session.findElement(By.id("settings-username"));
    await username.sendKeys("newname");
    await click(session, ".username-form button");
    await toastSays(session, "TikTok username could not be saved on this device.");

    await click(session, '.nav-item[data-view="Profiles"]');
    await click(session, ".panel__actions .button.primary");
    await toastSays(session, "Profiles could not be saved on this device.");
    expect(await session.findElements(By.css(".profile-card"))).toHaveLength(1);

    expect(await storageItems(session)).toEqual(before);
  });
});

describe("a build with update settings whose check fails", () => {
  it("focuses continue once the start-up screen has left, so Enter continues", async () => {
    await close(session);
    // Nothing listens on the port: the manifest cannot be fetched.
    session = await driver.open([`--update-address=https://127.0.0.1:${await freePort()}/Gantrove/latest.json`]);
    const title = await session.findElement(By.id("update-title"));
    await session.wait(until.elementTextIs(title, "Couldn't check for updates"), kSoon);
    expect(await textOf(session, "update-error")).toMatch(/^could not fetch the update manifest: /);
    expect(await session.executeScript("return document.activeElement && document.activeElement.id")).toBe("update-continue");
    await session.actions().sendKeys(Key.ENTER).perform();
    await session.wait(until.elementIsNotVisible(session.findElement(By.id("update-gate"))), kSoon, "Enter did not continue");
    expect(await session.executeScript("return document.getElementById('main-area').inert")).toBe(false);
  });
});
