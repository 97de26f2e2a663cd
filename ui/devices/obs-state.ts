// What the OBS page knows of the connected OBS: scenes, the shown scene's sources, text and audio
// inputs. Loaded after a connect and again on OBS's events; the action editor offers its scenes
// and inputs as the choices of OBS steps. `onChange` redraws the page while it is shown.
import { errorMessage } from "../host/bridge";
import { obs as defaultClient, type ObsClient, type ObsData } from "./obs-client";

export interface SceneItem {
  // The scene the item was read from: the shown scene can change before its items are read again.
  sceneName: string;
  sceneItemId: number;
  sourceName: string;
  sceneItemEnabled: boolean;
}

export interface AudioInput {
  inputName: string;
  inputMuted: boolean;
}

export interface ObsPageState {
  connected: boolean;
  connecting: boolean;
  status: string;
  scenes: string[];
  currentScene: string;
  shownScene: string;
  sceneItems: SceneItem[];
  textInputs: string[];
  audioInputs: AudioInput[];
  chosenText: string;
  // The text field: the chosen source's text as read from OBS, then what the user types, so a
  // redraw on OBS's events keeps the typing.
  text: string;
}

export const kConnectedText = "Connected to OBS Studio";

function initialState(): ObsPageState {
  return {
    connected: false,
    connecting: false,
    status: "Not connected",
    scenes: [],
    currentScene: "",
    shownScene: "",
    sceneItems: [],
    textInputs: [],
    audioInputs: [],
    chosenText: "",
    text: "",
  };
}

export const obsState: ObsPageState = initialState();
let client: ObsClient = defaultClient;
let onChange: () => void = () => {};

export function setObsRedraw(redraw: () => void): void {
  onChange = redraw;
}

// Tests put a client on a scripted socket in place.
export function useObsClient(replacement: ObsClient): void {
  client = replacement;
}

export function obsClient(): ObsClient {
  return client;
}

function records(list: unknown): ObsData[] {
  return Array.isArray(list) ? list.filter((item): item is ObsData => typeof item === "object" && item !== null) : [];
}

function texts(list: unknown, key: string): string[] {
  return records(list)
    .map((item) => item[key])
    .filter((value): value is string => typeof value === "string");
}

async function loadSceneItems(): Promise<void> {
  if (!client.connected || obsState.shownScene === "") {
    obsState.sceneItems = [];
    return;
  }
  const sceneName = obsState.shownScene;
  const reply = await client.request("GetSceneItemList", { sceneName });
  // The scene changed while OBS answered: the read of the new one is on its way.
  if (obsState.shownScene !== sceneName) return;
  obsState.sceneItems = records(reply.sceneItems).map((item) => ({
    sceneName,
    sceneItemId: Number(item.sceneItemId),
    sourceName: String(item.sourceName ?? ""),
    sceneItemEnabled: item.sceneItemEnabled === true,
  }));
}

async function loadChosenText(): Promise<void> {
  if (obsState.chosenText === "") {
    obsState.text = "";
    return;
  }
  try {
    const reply = await client.request("GetInputSettings", { inputName: obsState.chosenText });
    const settings = reply.inputSettings as ObsData | undefined;
    obsState.text = typeof settings?.text === "string" ? settings.text : "";
  } catch {
    obsState.text = "";
  }
}

async function loadInputs(): Promise<void> {
  const inputs = records((await client.request("GetInputList")).inputs);
  const names = inputs.map((input) => input.inputName).filter((name): name is string => typeof name === "string");
  obsState.textInputs = inputs
    .filter((input) => typeof input.inputName === "string" && String(input.inputKind ?? "").toLowerCase().includes("text"))
    .map((input) => input.inputName as string);
  if (!obsState.textInputs.includes(obsState.chosenText)) obsState.chosenText = obsState.textInputs[0] ?? "";
  // An input that answers GetInputMute is an audio input.
  const answers = await Promise.allSettled(names.map((inputName) => client.request("GetInputMute", { inputName })));
  obsState.audioInputs = [];
  answers.forEach((answer, index) => {
    if (answer.status === "fulfilled") obsState.audioInputs.push({ inputName: names[index]!, inputMuted: answer.value.inputMuted === true });
  });
}

// Loads scenes, the shown scene's sources and the inputs, then redraws.
export async function loadObsPage(): Promise<void> {
  try {
    const list = await client.request("GetSceneList");
    obsState.scenes = texts(list.scenes, "sceneName");
    obsState.currentScene = typeof list.currentProgramSceneName === "string" ? list.currentProgramSceneName : "";
    if (!obsState.scenes.includes(obsState.shownScene))
      obsState.shownScene = obsState.scenes.includes(obsState.currentScene) ? obsState.currentScene : (obsState.scenes[0] ?? "");
    await loadSceneItems();
    await loadInputs();
    await loadChosenText();
    obsState.connected = true;
    obsState.status = kConnectedText;
  } catch (error) {
    obsState.status = errorMessage(error) || "Could not load OBS scenes and sources.";
  }
  onChange();
}

// OBS's events and the client's own two.
export function handleObsEvent(eventType: string, data: ObsData): void {
  switch (eventType) {
    case "GantroveConnected":
      Object.assign(obsState, { connected: true, connecting: false, status: kConnectedText });
      return onChange();
    case "GantroveDisconnected":
      Object.assign(obsState, { connected: false, connecting: false, status: "OBS disconnected", sceneItems: [] });
      return onChange();
    case "CurrentProgramSceneChanged":
      if (typeof data.sceneName !== "string") return;
      obsState.currentScene = obsState.shownScene = data.sceneName;
      void loadSceneItems().catch(() => {}).then(onChange);
      return;
    case "SceneListChanged":
    case "InputCreated":
    case "InputRemoved":
    case "InputNameChanged":
      void loadObsPage();
      return;
    case "SceneItemEnableStateChanged": {
      const item = obsState.sceneItems.find((candidate) => candidate.sceneName === data.sceneName && candidate.sceneItemId === data.sceneItemId);
      if (!item) return;
      item.sceneItemEnabled = data.sceneItemEnabled === true;
      return onChange();
    }
    case "InputMuteStateChanged": {
      const input = obsState.audioInputs.find((candidate) => candidate.inputName === data.inputName);
      if (!input) return;
      input.inputMuted = data.inputMuted === true;
      return onChange();
    }
  }
}

// Counts connects, disconnects and resets: a connect that ends after a newer one of these changes
// nothing.
let connectGeneration = 0;

// Connects with the page's event handling, then loads the page. Any failure is shown as the status.
export async function connectObs(host: string, port: number, password: string): Promise<void> {
  const generation = ++connectGeneration;
  Object.assign(obsState, { connecting: true, status: "Connecting to OBS…" });
  onChange();
  try {
    await client.connect(host, port, password, handleObsEvent);
  } catch (error) {
    if (generation !== connectGeneration) return;
    Object.assign(obsState, { connecting: false, connected: false, status: errorMessage(error) || "Could not connect to OBS." });
    return onChange();
  }
  if (generation !== connectGeneration) return;
  Object.assign(obsState, { connecting: false, connected: true, status: kConnectedText });
  await loadObsPage();
}

export function disconnectObs(): void {
  connectGeneration++;
  client.disconnect();
  Object.assign(obsState, { connected: false, status: "Disconnected", scenes: [], sceneItems: [], audioInputs: [] });
  onChange();
}

// A profile switch: the connection belongs to the old profile.
export function resetObs(): void {
  connectGeneration++;
  client.disconnect();
  Object.assign(obsState, initialState());
}

// ---- The page's commands ---------------------------------------------------------------------------

// Each runs one request and updates the state; a failure rejects with the request's message or
// the command's own sentence.
async function attempt<T>(fallback: string, run: () => Promise<T>): Promise<T> {
  try {
    return await run();
  } catch (error) {
    throw new Error(errorMessage(error) || fallback);
  }
}

export async function chooseScene(sceneName: string): Promise<void> {
  await attempt("Could not change OBS scene.", () => client.request("SetCurrentProgramScene", { sceneName }));
  obsState.currentScene = obsState.shownScene = sceneName;
  await loadSceneItems().catch(() => {});
  onChange();
}

export async function setItemVisible(item: SceneItem, visible: boolean): Promise<void> {
  await attempt("Could not change source visibility.", () =>
    client.request("SetSceneItemEnabled", { sceneName: item.sceneName, sceneItemId: item.sceneItemId, sceneItemEnabled: visible }),
  );
  item.sceneItemEnabled = visible;
  onChange();
}

export async function chooseTextInput(inputName: string): Promise<void> {
  obsState.chosenText = inputName;
  const reply = await attempt("Could not read OBS text source.", () => client.request("GetInputSettings", { inputName }));
  const settings = reply.inputSettings as ObsData | undefined;
  obsState.text = typeof settings?.text === "string" ? settings.text : "";
  onChange();
}

export async function updateText(text: string): Promise<void> {
  const inputName = obsState.chosenText;
  await attempt("Could not update OBS text source.", () =>
    client.request("SetInputSettings", { inputName, inputSettings: { text }, overlay: true }),
  );
  obsState.text = text;
}

export async function toggleMute(input: AudioInput): Promise<void> {
  const inputMuted = !input.inputMuted;
  await attempt("Could not change OBS audio.", () => client.request("SetInputMute", { inputName: input.inputName, inputMuted }));
  input.inputMuted = inputMuted;
  onChange();
}
