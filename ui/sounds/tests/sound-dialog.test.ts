import { IDBFactory } from "fake-indexeddb";
import { afterEach, beforeEach, expect, it, vi } from "vitest";
import { FakeBridge } from "../../host/tests/fake-bridge";
import { freshWindow } from "../../shell/tests/dom";
import { soon } from "../../shell/tests/wait";

beforeEach(() => {
  vi.resetModules();
  vi.stubGlobal("indexedDB", new IDBFactory());
  freshWindow();
});
afterEach(() => FakeBridge.uninstall());

it("keeps the chosen MyInstants sound in the library under its safe id and gives it to the step", async () => {
  new FakeBridge()
    .on("myinstants_list", ({ page }: { page: number }) => ({
      page, totalPages: 1, hasNext: false,
      data: [{ id: "air_horn-2", title: "Air horn", url: "https://www.myinstants.com/en/instant/air_horn/", mp3: "https://www.myinstants.com/media/sounds/air.mp3" }],
    }))
    .install();
  const { openSoundDialog } = await import("../sound-dialog");
  const library = await import("../library");
  const chosen: string[] = [];
  openSoundDialog("", (id) => chosen.push(id));
  const dialog = document.querySelector("dialog")!;
  await soon(() => expect(dialog.querySelector(".sound-row")).not.toBeNull());
  expect(dialog.textContent).not.toContain("Load more sounds");
  [...dialog.querySelectorAll("button")].find((b) => b.textContent!.trim() === "Select")!.click();
  [...dialog.querySelectorAll("button")].find((b) => b.textContent!.trim() === "Done")!.click();
  await soon(() => expect(chosen).toEqual(["mi-air-horn-2"]));
  expect(await library.loadSoundLibrary()).toEqual([
    {
      id: "mi-air-horn-2", name: "Air horn", size: 0, duration: 0, favorite: false, event: "", source: "myinstants",
      audioUrl: "https://www.myinstants.com/media/sounds/air.mp3", pageUrl: "https://www.myinstants.com/en/instant/air_horn/",
    },
  ]);
  expect(document.querySelector("dialog")).toBeNull();
});
