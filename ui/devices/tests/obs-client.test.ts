// Our OBS WebSocket client on a scripted socket and a fake clock.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { authenticationFor, kObsTexts, ObsClient, type Clock, type ObsData } from "../obs-client";
import { ScriptedSocket } from "./fakes";
import { soon } from "../../shell/tests/wait";

let sockets: ScriptedSocket[];
let events: [string, ObsData][];
let client: ObsClient;
let now: number;

const clock: Clock = {
  now: () => now,
  setTimeout: (run, ms) => setTimeout(run, ms),
  clearTimeout: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
};
const handler = (type: string, data: ObsData) => void events.push([type, data]);
const socket = () => sockets.at(-1)!;

async function outcome(promise: Promise<unknown>): Promise<string> {
  try {
    await promise;
    return "resolved";
  } catch (error) {
    return (error as Error).message;
  }
}

// Connects through Hello and Identified; answers the open socket.
async function connected(password = ""): Promise<ScriptedSocket> {
  const done = client.connect("127.0.0.1", 4455, password, handler);
  socket().open();
  socket().receive({ op: 0, d: { obsWebSocketVersion: "5.1.0", rpcVersion: 1 } });
  socket().receive({ op: 2, d: { negotiatedRpcVersion: 1 } });
  await done;
  return socket();
}

function lastRequest(s: ScriptedSocket): Record<string, any> {
  return s.sent.filter((m) => m.op === 6).at(-1)!.d;
}

beforeEach(() => {
  vi.useFakeTimers();
  now = 1_700_000_000_000;
  sockets = [];
  events = [];
  client = new ObsClient((url) => {
    const made = new ScriptedSocket(url);
    sockets.push(made);
    return made;
  }, clock);
});
afterEach(() => vi.useRealTimers());

describe("OBS client: connecting", () => {
  it("answers Hello with Identify echoing OBS's rpcVersion, subscriptions 140, no sub-protocol", async () => {
    const done = client.connect(" OBS-PC.local ", 4455, "", handler);
    expect(socket().url).toBe("ws://obs-pc.local:4455");
    socket().open();
    socket().receive({ op: 0, d: { rpcVersion: 7 } });
    expect(socket().sent).toEqual([{ op: 1, d: { rpcVersion: 7, eventSubscriptions: 140 } }]);
    socket().receive({ op: 2, d: { negotiatedRpcVersion: 7 } });
    expect(await outcome(done)).toBe("resolved");
    expect(client.connected).toBe(true);
    expect(events).toEqual([["GantroveConnected", { negotiatedRpcVersion: 7 }]]);
  });

  it("computes the protocol's authentication vector", async () => {
    expect(
      await authenticationFor("supersecretpassword", "lM1GncleQOaCu9lT1yeUZhFYnqhsLLP1G5lAGo3ixaI=", "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY="),
    ).toBe("1Ct943GAT+6YQUUX47Ia/ncufilbe6+oD6lY+5kaCu4=");
  });

  it("sends the authentication when OBS asks for it", async () => {
    const done = client.connect("127.0.0.1", 4455, "supersecretpassword", handler);
    socket().open();
    socket().receive({
      op: 0,
      d: { rpcVersion: 1, authentication: { salt: "lM1GncleQOaCu9lT1yeUZhFYnqhsLLP1G5lAGo3ixaI=", challenge: "+IxH4CnCiqpX1rM9scsNynZzbOe4KhDeYcTNS3PDaeY=" } },
    });
    await soon(() => expect(socket().sent).toHaveLength(1));
    expect(socket().sent[0]).toEqual({
      op: 1,
      d: { rpcVersion: 1, eventSubscriptions: 140, authentication: "1Ct943GAT+6YQUUX47Ia/ncufilbe6+oD6lY+5kaCu4=" },
    });
    socket().receive({ op: 2, d: {} });
    expect(await outcome(done)).toBe("resolved");
  });

  it("with an empty password and a challenge, fails without sending Identify and closes", async () => {
    const done = client.connect("127.0.0.1", 4455, "", handler);
    socket().open();
    socket().receive({ op: 0, d: { rpcVersion: 1, authentication: { salt: "s", challenge: "c" } } });
    expect(await outcome(done)).toBe(kObsTexts.needsPassword);
    expect(socket().sent).toEqual([]);
    expect(socket().closeCalls).toBe(1);
    expect(await outcome(client.request("GetSceneList"))).toBe(kObsTexts.notConnected);
  });

  it.each([
    ["OBS never answers", (s: ScriptedSocket) => (s.open(), vi.advanceTimersByTime(10_000)), kObsTexts.connectTimeout],
    ["the socket fails", (s: ScriptedSocket) => s.fail(), kObsTexts.unreachable],
    ["OBS closes after Identify (wrong password)", (s: ScriptedSocket) => (s.open(), s.receive({ op: 0, d: { rpcVersion: 1 } }), s.closed()), kObsTexts.closedBeforeReady],
  ])("fails when %s; only the first outcome counts", async (_name, act, text) => {
    const done = client.connect("127.0.0.1", 4455, "pw", handler);
    act(socket());
    expect(await outcome(done)).toBe(text);
    socket().closed();
    vi.advanceTimersByTime(20_000);
    expect(events).toEqual([]);
    expect(client.connected).toBe(false);
  });

  it("a socket that cannot be created fails at once; the rules fail before anything opens", async () => {
    const throwing = new ObsClient(() => {
      throw new SyntaxError("bad");
    }, clock);
    expect(await outcome(throwing.connect("127.0.0.1", 4455, "", handler))).toBe(kObsTexts.cannotOpen);
    expect(await outcome(client.connect("127.0.0.2", 4455, "", handler))).toBe("OBS must be on this PC or your local network.");
    expect(await outcome(client.connect("127.0.0.1", 0, "", handler))).toBe("Enter a valid WebSocket port.");
    expect(sockets).toEqual([]);
  });

  it("connecting while connected closes the old connection without GantroveDisconnected", async () => {
    const first = await connected();
    const pending = outcome(client.request("GetSceneList"));
    const second = connected();
    expect(await pending).toBe(kObsTexts.disconnected);
    expect(first.closeCalls).toBe(1);
    first.closed();
    first.receive({ op: 5, d: { eventType: "SceneListChanged" } });
    await second;
    expect(events.map(([type]) => type)).toEqual(["GantroveConnected", "GantroveConnected"]);
  });

  it("a disconnect while connecting fails the connect", async () => {
    const done = client.connect("127.0.0.1", 4455, "pw", handler);
    client.disconnect();
    expect(await outcome(done)).toBe(kObsTexts.disconnected);
  });
});

describe("OBS client: requests", () => {
  it("sends numbered requests and matches answers in any order", async () => {
    const s = await connected();
    const scene = client.request("SetCurrentProgramScene", { sceneName: "Gaming" });
    const list = client.request("GetSceneList");
    const [a, b] = s.sent.filter((m) => m.op === 6).map((m) => m.d);
    expect(a).toEqual({ requestType: "SetCurrentProgramScene", requestId: `gantrove-${now}-1`, requestData: { sceneName: "Gaming" } });
    expect(b).toEqual({ requestType: "GetSceneList", requestId: `gantrove-${now}-2`, requestData: {} });
    s.receive({ op: 7, d: { requestId: b.requestId, requestStatus: { result: true }, responseData: { scenes: [] } } });
    s.receive({ op: 7, d: { requestId: "unknown", requestStatus: { result: true } } });
    s.receive({ op: 7, d: { requestId: a.requestId, requestStatus: { result: true } } });
    expect(await list).toEqual({ scenes: [] });
    expect(await scene).toEqual({});
  });

  it.each([
    [{ result: false, code: 600, comment: "No source was found by the name of `Nope`." }, "No source was found by the name of `Nope`."],
    [{ result: false }, kObsTexts.rejected],
  ])("a refused request fails with OBS's comment %#", async (status, text) => {
    const s = await connected();
    const answer = outcome(client.request("SetInputMute", { inputName: "Nope", inputMuted: true }));
    s.receive({ op: 7, d: { requestId: lastRequest(s).requestId, requestStatus: status } });
    expect(await answer).toBe(text);
  });

  it("a request without an answer fails after 10 seconds", async () => {
    const s = await connected();
    const answer = outcome(client.request("SetCurrentProgramScene", { sceneName: "A" }));
    vi.advanceTimersByTime(9_999);
    s.receive({ op: 7, d: { requestId: "gantrove-0-0", requestStatus: { result: true } } });
    vi.advanceTimersByTime(1);
    expect(await answer).toBe("OBS request timed out: SetCurrentProgramScene.");
    s.receive({ op: 7, d: { requestId: lastRequest(s).requestId, requestStatus: { result: true } } });
  });

  it("pending requests fail when OBS closes, and the handler hears the drop once", async () => {
    const s = await connected();
    const answers = [outcome(client.request("GetSceneList")), outcome(client.request("GetInputList"))];
    s.closed();
    expect(await Promise.all(answers)).toEqual([kObsTexts.closed, kObsTexts.closed]);
    expect(events.at(-1)).toEqual(["GantroveDisconnected", {}]);
    expect(await outcome(client.request("GetSceneList"))).toBe(kObsTexts.notConnected);
  });

  it("pending requests fail on disconnect, which the handler does not hear", async () => {
    const s = await connected();
    const answer = outcome(client.request("GetSceneList"));
    client.disconnect();
    expect(await answer).toBe(kObsTexts.disconnected);
    expect(s.closeCalls).toBe(1);
    s.closed();
    expect(events.map(([type]) => type)).toEqual(["GantroveConnected"]);
  });

  it("the counter goes on across connections", async () => {
    let s = await connected();
    void client.request("GetSceneList").catch(() => {});
    s = await connected();
    void client.request("GetSceneList").catch(() => {});
    expect(lastRequest(s).requestId).toBe(`gantrove-${now}-2`);
  });

  it("passes events on, ignores text that is no JSON and unknown op codes", async () => {
    const s = await connected();
    s.receive("not json");
    s.receive({ op: 9, d: {} });
    s.receive({ op: 5, d: { eventType: "CurrentProgramSceneChanged", eventData: { sceneName: "B" } } });
    s.receive({ op: 5, d: {} });
    expect(events.slice(1)).toEqual([
      ["CurrentProgramSceneChanged", { sceneName: "B" }],
      ["", {}],
    ]);
  });
});
