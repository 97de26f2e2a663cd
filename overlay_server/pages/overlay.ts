// The overlay page OBS shows, one page per overlay: alerts, a counter or goal, a countdown, or
// the track that is playing. Its overlay record comes in its own address ("config"); later values
// come as events on its stream. Every outside text goes in through textContent, and pictures get
// an address only after its scheme has been checked.
import { formatRemaining } from "../../ui/overlays/countdown-format";
import { kSampleTrack } from "../../ui/overlays/sample-track";
import { clamp, emptyRecord, finite, isHexColour, isRecord, type Json, mergeInto, openStream, pageQuery, text } from "./values";

const kAlertMs = 6000;
const kTestMs = 4000;
const kTimerRedrawMs = 200;
const kMaxTarget = 1_000_000_000;
const kSampleCounts: Json = { likes: 1234, shares: 12, followers: 34 };
const kFontRule = /^[A-Za-z0-9_\s,'-]{1,60}$/;
const kPlaceholder = /\{(username|nickname|event|message|gift|quantity)\}/gi;
const kArtwork = /^(https:\/\/|file:\/\/|data:image\/(png|jpeg|webp|gif);base64,)/i;
const kEffectClass: Record<string, string> = { rainbow: "rainbow", purpleGlow: "purple-glow", textAura: "text-aura" };

function element<T extends HTMLElement = HTMLElement>(id: string): T {
  const found = document.getElementById(id);
  if (!found) throw new Error(`the page has no #${id}`);
  return found as T;
}

const box = element("overlay");
const avatar = element<HTMLImageElement>("avatar");
const avatarFallback = element("avatar-fallback");
const copy = element("copy");
const metricsPanel = element("metrics");
const timerPanel = element("timer");
const nowPlaying = element("now-playing");
const artwork = element<HTMLImageElement>("now-playing-art");
const timerTime = element("timer-time");
const styledTexts = [
  "message",
  "metric-title",
  "metric-count",
  "timer-title",
  "timer-time",
  "now-playing-title",
  "now-playing-artist",
  "now-playing-album",
].map((id) => element(id));

function readConfig(raw: string | null): Json {
  const config = emptyRecord();
  if (raw === null) return config;
  try {
    const parsed: unknown = JSON.parse(raw);
    if (isRecord(parsed)) mergeInto(config, parsed);
  } catch {
    // an unreadable record draws nothing, with the default style
  }
  return config;
}

const query = pageQuery();
const config = readConfig(query.get("config"));
const preview = query.get("preview") === "1";
const pageId = typeof config.id === "string" ? config.id : "";
// Chosen once at load: a later change of kind keeps the count the page started with.
const metricName = ({ likes: "likes", likesGoal: "likes", sharesGoal: "shares", followersGoal: "followers" } as Record<string, string>)[
  String(config.kind)
];

let counts: Json = isRecord(config.metrics) ? config.metrics : emptyRecord();
let timerState: Json = isRecord(config.timer) ? config.timer : emptyRecord();
let timerSample: Json | undefined;
let hideTimer: number | undefined;
let testTimer: number | undefined;
let effectTimer: number | undefined;
let lastCompleted: number | undefined;

function kind(): unknown {
  return config.kind;
}

// ---- Style -------------------------------------------------------------------------------------

function textEffect(): string {
  const chosen = config.textEffect;
  if (chosen === "none" || chosen === "rainbow" || chosen === "purpleGlow" || chosen === "textAura") return chosen;
  if (config.rainbowText === true) return "rainbow";
  if (config.aura === "purple") return "purpleGlow";
  return "none";
}

function applyStyle(): void {
  const colour = isHexColour(config.color) ? config.color : "#16e7f0";
  const x = clamp(config.x, 5, 0, 100);
  const width = clamp(config.width, 560, 240, 1200);
  box.style.color = colour;
  metricsPanel.style.color = colour;
  timerPanel.style.color = colour;
  box.style.backgroundColor = isHexColour(config.backgroundColor) ? config.backgroundColor : "#080d12";
  box.style.left = `${x}%`;
  box.style.top = `${clamp(config.y, 5, 0, 100)}%`;
  box.style.maxWidth = `min(${width}px, calc(${100 - x}% - 12px), calc(100% - 24px))`;
  box.style.fontFamily = typeof config.fontFamily === "string" && kFontRule.test(config.fontFamily) ? config.fontFamily : "Segoe UI";
  const animation = config.animation === "slide" || config.animation === "pop" ? config.animation : "fade";
  for (const name of ["fade", "slide", "pop"]) box.classList.toggle(name, name === animation);
  nowPlaying.classList.toggle("vertical", config.nowPlayingLayout === "vertical");
  const effect = kEffectClass[textEffect()];
  for (const node of styledTexts) {
    node.style.fontWeight = config.bold === false ? "400" : "700";
    node.style.fontStyle = config.italic === true ? "italic" : "normal";
    for (const name of Object.values(kEffectClass)) node.classList.toggle(name, name === effect);
  }
}

// ---- Modes ------------------------------------------------------------------------------------

type Mode = "alert" | "metric" | "timer" | "now-playing";

function setMode(mode: Mode): void {
  box.classList.toggle("metric-mode", mode === "metric");
  box.classList.toggle("timer-mode", mode === "timer");
  box.classList.toggle("now-playing-mode", mode === "now-playing");
  metricsPanel.hidden = mode !== "metric";
  timerPanel.hidden = mode !== "timer";
  nowPlaying.hidden = mode !== "now-playing";
  copy.hidden = mode !== "alert";
}

function setText(id: string, value: string): void {
  element(id).textContent = value;
}

function setTitle(id: string): void {
  const title = typeof config.title === "string" ? config.title : "";
  setText(id, title);
  element(id).hidden = title === "";
}

// ---- Counters and goals -------------------------------------------------------------------------

function renderMetrics(values: Json): void {
  if (!metricName) return;
  const raw = Number(values[metricName]);
  const current = Number.isFinite(raw) ? Math.max(0, raw) : 0;
  const target = clamp(config.target, 100, 1, kMaxTarget);
  const goal = kind() !== "likes";
  const percent = goal ? Math.floor((current / target) * 100) : 0;
  setMode("metric");
  setTitle("metric-title");
  setText("metric-count", current.toLocaleString());
  element("metric-progress").hidden = !goal;
  element("metric-detail").hidden = !goal;
  if (goal) {
    element("metric-fill").style.width = `${Math.min(100, percent)}%`;
    setText("metric-progress-text", `${current.toLocaleString()} / ${target.toLocaleString()} ${metricName}`);
    setText("metric-percent", `${percent}%`);
  }
  box.classList.toggle("visible", !(kind() === "likesGoal" && config.goalHidden === true));
}

// ---- Countdown ----------------------------------------------------------------------------------

function remainingOf(state: Json): number {
  const deadline = finite(state.deadlineAt);
  if (state.running === true && deadline !== undefined) return Math.max(0, deadline - Date.now());
  const stored = Number(state.remainingMs);
  return Number.isFinite(stored) ? Math.max(0, stored) : 0;
}

function endEffects(): void {
  window.clearTimeout(effectTimer);
  box.classList.remove("timer-disappear", "timer-glow");
  timerTime.classList.remove("timer-flash");
}

// A completion the page has not seen starts its effect for what is left of its length.
function startCompletion(state: Json): void {
  const completedRaw = Number(state.completedAt);
  const completed = Number.isFinite(completedRaw) ? completedRaw : 0;
  if (completed === lastCompleted) return;
  lastCompleted = completed;
  endEffects();
  if (completed === 0) return;
  const completion = typeof state.completion === "string" ? state.completion : config.timerCompletion;
  const seconds = finite(state.effectDurationSeconds) ?? finite(config.timerEffectSeconds) ?? 5;
  const left = Math.max(0, Math.min(60, Math.max(1, seconds)) * 1000 - (Date.now() - completed));
  if (completion === "disappear") {
    box.classList.add("timer-disappear");
  } else if ((completion === "glow" || completion === "flash") && left > 0) {
    (completion === "glow" ? box : timerTime).classList.add(completion === "glow" ? "timer-glow" : "timer-flash");
    effectTimer = window.setTimeout(endEffects, left);
  }
}

function renderTimer(state: Json = timerSample ?? timerState): void {
  if (kind() !== "timer") return;
  if (typeof state.title === "string") config.title = state.title;
  setMode("timer");
  setTitle("timer-title");
  timerTime.textContent = formatRemaining(remainingOf(state));
  startCompletion(state);
  box.classList.add("visible");
}

// ---- Now playing --------------------------------------------------------------------------------

function renderNowPlaying(event: Json): void {
  const title = text(event.title);
  box.classList.remove("metric-mode", "timer-mode");
  box.classList.toggle("now-playing-mode", title !== undefined);
  nowPlaying.classList.toggle("vertical", config.nowPlayingLayout === "vertical");
  if (title === undefined) {
    box.classList.remove("visible");
    return;
  }
  setMode("now-playing");
  const fields = isRecord(config.nowPlayingFields) ? config.nowPlayingFields : emptyRecord();
  const field = (name: string) => (fields[name] !== false && typeof event[name] === "string" ? (event[name] as string) : "");
  setText("now-playing-title", field("title"));
  setText("now-playing-artist", field("artist"));
  setText("now-playing-album", field("album"));
  const address = field("artwork");
  if (kArtwork.test(address)) {
    artwork.src = address;
    artwork.hidden = false;
  } else {
    artwork.hidden = true;
    artwork.removeAttribute("src");
  }
  box.classList.add("visible");
}

// ---- Alerts -------------------------------------------------------------------------------------

function passesFilter(event: Json): boolean {
  const events = config.events;
  if (!Array.isArray(events) || !events.includes(event.type)) return false;
  if (event.type === "gift" && config.giftAny !== true) {
    const ids = Array.isArray(config.giftIds) ? config.giftIds : [];
    if (!ids.includes(String(event.giftId))) return false;
  }
  if (event.type === "join" && config.showFor === "specificPerson") {
    const bare = (value: unknown) => (typeof value === "string" ? value.replace(/^@/, "").toLowerCase() : "");
    const wanted = bare(config.specificUsername);
    if (wanted === "" || bare(event.username) !== wanted) return false;
  }
  return true;
}

function alertValues(event: Json): Record<string, string> {
  const username = text(event.username) ?? "Viewer";
  const quantity = event.quantity === undefined || event.quantity === null || event.quantity === "" || event.quantity === 0 ? "1" : String(event.quantity);
  const giftName = text(event.giftName);
  const label = text(event.eventLabel) ?? (event.type === "gift" && giftName ? `${giftName} × ${quantity}` : undefined) ?? text(event.type) ?? "event";
  return {
    username,
    nickname: text(event.nickname) ?? text(event.username) ?? "Viewer",
    event: label,
    message: typeof event.message === "string" ? event.message : "",
    gift: giftName ?? "gift",
    quantity,
  };
}

function firstCharacter(value: string): string | undefined {
  for (const character of value.trim()) return character;
  return undefined;
}

function showPicture(event: Json, values: Record<string, string>): void {
  const address = text(event.avatarUrl) ?? text(config.fallbackAvatar) ?? "";
  const wanted = config.showProfilePicture === true;
  const letter = firstCharacter(values.nickname ?? "") ?? firstCharacter(values.username ?? "") ?? "?";
  avatarFallback.textContent = letter.toUpperCase();
  if (wanted && /^https?:\/\//i.test(address)) {
    avatar.src = address;
    avatar.classList.add("visible");
    avatarFallback.classList.remove("visible");
  } else {
    avatar.removeAttribute("src");
    avatar.classList.remove("visible");
    avatarFallback.classList.toggle("visible", wanted);
  }
}

// A picture that does not load gives way to the letter.
avatar.addEventListener("error", () => {
  avatar.classList.remove("visible");
  avatar.removeAttribute("src");
  avatarFallback.classList.add("visible");
});

function drawAlert(event: Json, isTest: boolean): void {
  const values = alertValues(event);
  const tts = event.type === "tts";
  const template = tts ? (typeof event.message === "string" ? event.message : "") : (text(config.message) ?? "{username} {event}");
  setMode("alert");
  // One pass: a value that itself holds "{gift}" stays text.
  setText("message", template.replace(kPlaceholder, (_, name: string) => values[name.toLowerCase()] ?? ""));
  setText("username", tts ? "Now speaking" : config.showUsername === true ? `@${values.username}` : "");
  showPicture(event, values);
  box.classList.remove("visible");
  void box.offsetWidth; // restarts the entrance animation
  box.classList.add("visible");
  window.clearTimeout(hideTimer);
  hideTimer = window.setTimeout(() => box.classList.remove("visible"), kAlertMs);
  if (isTest) answerTest();
}

// ---- Tests and previews ------------------------------------------------------------------------

function answerTest(): void {
  if (preview && window.parent !== window) window.parent.postMessage({ type: "gantrove-overlay-test", overlayId: pageId }, "*");
}

function showTestSample(): void {
  window.clearTimeout(testTimer);
  if (kind() === "timer") {
    timerSample = { ...timerState, remainingMs: kTestMs, running: false, deadlineAt: 0 };
    renderTimer();
    testTimer = window.setTimeout(() => {
      timerSample = undefined;
      renderTimer();
    }, kTestMs);
  } else if (metricName) {
    renderMetrics(kSampleCounts);
    testTimer = window.setTimeout(() => renderMetrics(counts), kTestMs);
  }
  answerTest();
}

function sampleType(): string {
  const events = Array.isArray(config.events) ? config.events : [];
  const first = events.find((type) => type !== "tts");
  return typeof first === "string" ? first : "follow";
}

function drawSample(): void {
  if (kind() === "nowPlaying") show({ type: "nowPlaying", overlayId: pageId, ...kSampleTrack, artwork: null });
  else show({ type: "overlayTest", overlayId: pageId, sampleType: sampleType() });
}

// ---- Events -------------------------------------------------------------------------------------

function forPage(event: Json): boolean {
  return event.overlayId === pageId;
}

function show(raw: unknown): void {
  if (!isRecord(raw)) return;
  let event = raw;
  let isTest = false;
  switch (event.type) {
    case "overlayConfig":
      if (!forPage(event) || !isRecord(event.config)) break;
      mergeInto(config, event.config, ["metrics", "timer"]);
      applyStyle();
      if (metricName) renderMetrics(counts);
      else renderTimer();
      return;
    case "overlayTest":
      if (!forPage(event)) return;
      if (kind() !== "events") return showTestSample();
      event = { ...event, type: event.sampleType, username: "Sample viewer", nickname: "Sample viewer", message: "Overlay preview", giftName: "", quantity: 1 };
      isTest = true;
      break;
    case "overlayMetrics":
      counts = isRecord(event.metrics) ? event.metrics : emptyRecord();
      renderMetrics(counts);
      return;
    case "likesGoalState":
      if (!forPage(event) || kind() !== "likesGoal") break;
      config.target = clamp(event.target, clamp(config.target, 100, 1, kMaxTarget), 1, kMaxTarget);
      if (typeof event.title === "string") config.title = event.title;
      config.goalHidden = event.hidden === true;
      renderMetrics(counts);
      return;
    case "overlayTimer":
      if (!forPage(event) || kind() !== "timer") break;
      timerState = event;
      renderTimer();
      return;
    case "nowPlaying":
      if (!forPage(event) || kind() !== "nowPlaying") break;
      renderNowPlaying(event);
      return;
  }
  if (kind() !== "events") return;
  if (!isTest && !passesFilter(event)) return;
  drawAlert(event, isTest);
}

// ---- Loading -------------------------------------------------------------------------------------

applyStyle();
if (metricName) {
  renderMetrics(counts);
} else if (kind() === "timer") {
  renderTimer();
  window.setInterval(() => renderTimer(), kTimerRedrawMs);
}

const streamPath = `/events?overlay=${encodeURIComponent(pageId)}${preview ? "&preview=1" : ""}`;
openStream(streamPath, show, preview ? drawSample : undefined);

if (preview) {
  window.addEventListener("message", (message: MessageEvent<unknown>) => {
    if (message.source !== window.parent || !isRecord(message.data)) return;
    const { type, config: edited } = message.data;
    if (type !== "gantrove-preview-config" || !isRecord(edited) || edited.id !== pageId) return;
    mergeInto(config, edited);
    applyStyle();
    drawSample();
  });
}
