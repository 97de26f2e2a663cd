// The OBS page's sources while OBS changes the program scene: the switch reaches the page at once,
// the new scene's sources come with OBS's later answer, and the rows drawn meanwhile still belong
// to the scene they were read from.
import { beforeEach, describe, expect, it } from "vitest";
import { soon } from "../../shell/tests/wait";
import { ObsClient } from "../obs-client";
import { connectObs, obsState, resetObs, setItemVisible, setObsRedraw, useObsClient } from "../obs-state";
import { ScriptedSocket } from "./fakes";

interface Request {
  type: string;
  data: Record<string, any>;
  requestId: string;
}

const kItems: Record<string, unknown[]> = {
  Game: [{ sceneItemId: 3, sourceName: "Cam", sceneItemEnabled: false }],
  Intro: [{ sceneItemId: 1, sourceName: "Logo", sceneItemEnabled: true }],
};

let socket: ScriptedSocket;
// Requests OBS has not answered yet, and which ones it holds back.
let held: Request[];
let holds: (request: Request) => boolean;
let redraws: number;

function answer(request: Request): void {
  const data =
    request.type === "GetSceneList"
      ? { scenes: [{ sceneName: "Intro" }, { sceneName: "Game" }], currentProgramSceneName: "Game" }
      : request.type === "GetSceneItemList"
        ? { sceneItems: kItems[request.data.sceneName] ?? [] }
        : request.type === "GetInputList"
          ? { inputs: [] }
          : {};
  socket.receive({ op: 7, d: { requestId: request.requestId, requestStatus: { result: true }, responseData: data } });
}

// OBS's side: Hello, Identified, then an answer to every request it does not hold.
function obs(url: string): ScriptedSocket {
  socket = new ScriptedSocket(url);
  socket.send = (text) => {
    const message = JSON.parse(text);
    socket.sent.push(message);
    if (message.op === 1) queueMicrotask(() => socket.receive({ op: 2, d: { negotiatedRpcVersion: 1 } }));
    if (message.op !== 6) return;
    const request = { type: message.d.requestType, data: message.d.requestData ?? {}, requestId: message.d.requestId };
    if (holds(request)) held.push(request);
    else queueMicrotask(() => answer(request));
  };
  socket.open();
  queueMicrotask(() => socket.receive({ op: 0, d: { rpcVersion: 1 } }));
  return socket;
}

function programScene(sceneName: string): void {
  socket.receive({ op: 5, d: { eventType: "CurrentProgramSceneChanged", eventData: { sceneName } } });
}

const sent = (type: string) => socket.sent.filter((m) => m.op === 6 && m.d.requestType === type).map((m) => m.d.requestData);
const until = (met: () => boolean) => soon(() => expect(met()).toBe(true));

beforeEach(async () => {
  held = [];
  holds = (request) => request.type === "GetSceneItemList" && request.data.sceneName === "Intro";
  redraws = 0;
  setObsRedraw(() => redraws++);
  useObsClient(new ObsClient(obs));
  resetObs();
  await connectObs("127.0.0.1", 4455, "");
  expect(obsState).toMatchObject({ connected: true, shownScene: "Game", sceneItems: [{ sourceName: "Cam" }] });
});

describe("the OBS page during a scene switch", () => {
  it("a source switched before the new scene's sources arrive is switched in its own scene", async () => {
    const [cam] = obsState.sceneItems;
    programScene("Intro");
    await until(() => held.length === 1);
    // The page already names Intro while it still shows Game's sources.
    expect(obsState).toMatchObject({ shownScene: "Intro", sceneItems: [{ sourceName: "Cam" }] });
    void setItemVisible(cam!, true);
    await until(() => sent("SetSceneItemEnabled").length === 1);
    expect(sent("SetSceneItemEnabled")).toEqual([{ sceneName: "Game", sceneItemId: 3, sceneItemEnabled: true }]);
  });

  it("the sources of a scene OBS has already left are never shown under the scene after it", async () => {
    holds = (request) => request.type === "GetSceneItemList";
    programScene("Intro");
    programScene("Game");
    await until(() => held.length === 2);
    const drawn = redraws;
    answer(held.shift()!);
    await until(() => redraws > drawn);
    expect(obsState.shownScene).toBe("Game");
    expect(obsState.sceneItems.map((item) => item.sourceName)).not.toContain("Logo");
    answer(held.shift()!);
    await until(() => redraws > drawn + 1);
    expect(obsState.sceneItems).toEqual([{ sceneName: "Game", sceneItemId: 3, sourceName: "Cam", sceneItemEnabled: false }]);
  });
});
