// The LIVE road in the real window: events emitted by the host's worker thread reach the feed,
// the history and, through the publish command, a raw event stream of the overlay server; and once
// the whole road, from the connect form to a room of the fake TikTok that the application starts
// with --fake-tiktok.
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { By, until, type WebDriver } from "selenium-webdriver";
import { click, close, continuePastPrompt, Driver, kSoon, seedStorage, storageItems, textOf, toastSays } from "../../../shell/tests/window/harness";
import { emitLive, EventStream, eventsUrl, kLiveKinds, livePayload } from "./live-road";

let driver: Driver;
let session: WebDriver;
let stream: EventStream;
// ctest says "0" for builds whose test-only executable has no fake TikTok.
const kFakeTikTok = process.env.GANTROVE_FAKE_TIKTOK !== "0";

// The text of the first element that matches, read afresh ("" when there is none).
function textAt(css: string): Promise<string> {
  return session.executeScript<string>("return document.querySelector(arguments[0])?.textContent.trim() ?? ''", css);
}

async function waitForText(css: string, text: string, timeoutMs = kSoon): Promise<void> {
  await session.wait(async () => (await textAt(css)) === text, timeoutMs, `${css} never read "${text}"`);
}

beforeAll(async () => {
  driver = await Driver.start();
  session = await driver.open(kFakeTikTok ? ["--fake-tiktok"] : []);
  // Storage outlives the application between suites: start from none.
  await seedStorage(session, {});
  await continuePastPrompt(session);
  stream = await EventStream.open(await eventsUrl(session));
});
afterAll(async () => {
  stream?.close();
  if (session) await close(session);
  driver?.stop();
});

describe("the LIVE road in the real window", () => {
  it("a gift with the host's numeric id arrives labelled with its name and quantity", async () => {
    await click(session, '.nav-item[data-view="TikTok LIVE"]');
    const before = Date.now();
    await emitLive(session, { events: [{ event: "live-event", payload: livePayload("gift", { id: 7, quantity: 3 }) }] });
    const [gift] = await stream.waitFor(1, kSoon, ["gift"]);
    expect(gift!.event).toMatchObject({
      type: "gift", eventLabel: "Rose × 3", giftId: "5655", giftName: "Rose", quantity: 3, username: "viewer", nickname: "Viewer", test: false,
    });
    // The host's counter gave way to the arrival time; a null avatar is left out.
    expect(Number(gift!.event.id)).toBeGreaterThanOrEqual(before);
    expect(gift!.event).not.toHaveProperty("avatarUrl");
    await toastSays(session, "New TikTok gift detected: Rose added to the gift catalog.");
    const list = await session.findElement(By.id("event-list"));
    await session.wait(until.elementTextContains(list, "sent Rose × 3"), kSoon);
    await session.wait(async () => (await textOf(session, "event-count")) === "1", kSoon, "the sidebar never counted the gift");
    // The catalogue is written behind the events, so it may land after the toast.
    const catalog = async () => (await storageItems(session))["gantrove.gift-catalog.default"];
    await session.wait(async () => (await catalog())?.includes('"5655"') === true, kSoon, "the Rose never reached the stored catalogue");
    expect(JSON.parse((await catalog())!)).toMatchObject([{ id: "5655", name: "Rose", coins: 0 }]);
  });

  it("1,000 mixed events arrive in order, and the history keeps the newest 200", async () => {
    const already = stream.of(...kLiveKinds).length;
    // In bursts of 25 at 500 a second, each read off the stream before the next: a stream lets a
    // page that falls 64 events behind lose what does not fit, and on a loaded machine the
    // server's writer for this reader can be kept off the processor that long.
    let emitted = 0;
    for (let first = 0; first < 1000; first += 25) {
      const events = Array.from({ length: 25 }, (_, i) => ({
        event: "live-event",
        payload: livePayload(kLiveKinds[(first + i) % 7]!, { nickname: String(first + i) }),
      }));
      emitted += (await emitLive(session, { events, perSecond: 500 })).emitted;
      await stream.waitFor(already + first + 25, kSoon, kLiveKinds);
    }
    expect(emitted).toBe(1000);
    const arrived = stream.of(...kLiveKinds).slice(already);
    expect(arrived.map((e) => e.event.nickname)).toEqual(Array.from({ length: 1000 }, (_, i) => String(i)));
    expect(arrived.map((e) => e.event.type)).toEqual(Array.from({ length: 1000 }, (_, i) => kLiveKinds[i % 7]));
    await session.wait(async () => (await textOf(session, "event-count")) === "200", kSoon);
    // The history is written behind the events (at most every 250 ms in a burst).
    const storedHistory = async () => JSON.parse((await storageItems(session))["gantrove.events.default"] ?? "[]");
    await session.wait(async () => (await storedHistory())[0]?.nickname === "999", kSoon);
    const history = await storedHistory();
    expect(history).toHaveLength(200);
    expect(history[0].nickname).toBe("999");
  });

  it("takes a record with every text at its cap, four-byte and control characters in it", async () => {
    const mix = (n: number) => "\u0001\t\u007f😀".repeat(n).slice(0, n);
    const payload = livePayload("comment", {
      id: mix(80),
      username: mix(100),
      nickname: mix(100),
      // A cut that falls inside an emoji drops its lone half; the host refuses lone halves.
      message: "x" + "😀".repeat(250),
      giftId: "9".repeat(20),
      giftName: mix(80),
      giftCoins: 4_294_967_295,
      quantity: 1_000_000,
      totalLikes: 1_000_000_000,
      avatarUrl: "https://p16.example/" + "a".repeat(480),
      fanClubLevel: 50,
    });
    const already = stream.of("comment").length;
    await emitLive(session, { events: [{ event: "live-event", payload }] });
    const comment = (await stream.waitFor(already + 1, kSoon, ["comment"])).at(-1)!.event;
    expect(comment).toEqual({
      ...payload,
      message: "x" + "😀".repeat(249),
      avatarUrl: (payload.avatarUrl as string).slice(0, 500),
      eventLabel: "commented",
    });
  });

  it.skipIf(!kFakeTikTok)("joins a room from the connect form, shows its gift and viewers, and disconnects", async () => {
    await click(session, '.nav-item[data-view="TikTok LIVE"]');
    const field = await session.findElement(By.id("live-username"));
    await field.clear();
    await field.sendKeys("road_runner");
    const gifts = stream.of("gift").length;
    await click(session, '#live-connect-form button[type="submit"]');

    // The room answers with 321 viewers and then Ann's finished streak of five roses.
    await waitForText(".live-indicator strong", "LIVE", 30_000);
    await waitForText("#live-viewer-count", "321");
    expect(await textAt("#top-live-detail")).toBe("@road_runner · 321 viewers");
    const gift = (await stream.waitFor(gifts + 1, kSoon, ["gift"])).slice(gifts);
    expect(gift.map((g) => g.event)).toMatchObject([
      { type: "gift", username: "ann", nickname: "Ann", giftId: "5655", giftName: "Rose", quantity: 5, eventLabel: "Rose × 5", test: false },
    ]);
    await waitForText("#event-list .event-row .event-row__line", "sent Rose × 5");
    expect(await textAt("#event-list .event-row .event-row__name")).toBe("ann");
    expect(await textAt("#event-list .event-row .event-row__source")).toBe("LIVE");

    await click(session, "#live-disconnect");
    await waitForText(".live-indicator strong", "DISCONNECTED");
    expect(await textAt("#live-status-message")).toBe("Not connected");
    expect(await textAt("#top-live-status")).toBe("Not connected");
    expect(await session.findElements(By.id("live-username"))).toHaveLength(1);
    // One streak, one gift: nothing more arrived on the way out.
    expect(stream.of("gift")).toHaveLength(gifts + 1);
  });
});
