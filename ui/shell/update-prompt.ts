// The update prompt shown over the main window at every start: check, offer, download and
// install, restart. The updater and the process plug-in come in as a port so tests can fake them.
import { errorMessage } from "../host/bridge";
import { exit, relaunch } from "../host/process";
import { check, downloadAndInstall, type DownloadEvent, type Update } from "../host/updater";

export interface UpdatePort {
  check(): Promise<Update | null>;
  downloadAndInstall(update: Update, onEvent: (event: DownloadEvent) => void): Promise<void>;
  exit(code: number): Promise<void>;
  relaunch(): Promise<void>;
}

export const hostUpdatePort: UpdatePort = { check, downloadAndInstall, exit, relaunch };

// The updater's answer to every check of a build given no update key and address. Such a build
// has no updates: the prompt closes as when none exists.
export const kNotConfigured = "updates are not configured";

type Phase = "checking" | "available" | "check-failed" | "installing" | "restarting" | "restart-failed" | "install-failed";

interface PhaseView {
  title?: string;
  description?: (version: string) => string;
  action?: { text: string; enabled: boolean };
  continueShown: boolean;
  exitShown: boolean;
  progressShown: boolean;
  focusContinue: boolean;
}

// What each phase shows; a missing title or description leaves the previous one.
const kPhases: Record<Phase, PhaseView> = {
  checking: {
    title: "Checking for updates…",
    description: () => "Please wait while Gantrove checks the website.",
    continueShown: false, exitShown: false, progressShown: false, focusContinue: false,
  },
  available: {
    title: "Update available",
    description: (v) => `Gantrove ${v} is ready. You can install it now or continue using this version.`,
    action: { text: "Update now", enabled: true },
    continueShown: true, exitShown: true, progressShown: false, focusContinue: true,
  },
  "check-failed": {
    title: "Couldn't check for updates",
    description: () =>
      "Looks like we hit a dead end: Gantrove couldn't find out whether an update is available. You can continue to the app or exit.",
    continueShown: true, exitShown: true, progressShown: false, focusContinue: true,
  },
  installing: {
    title: "Installing optional update",
    description: (v) => `Gantrove ${v} will restart when the update is installed.`,
    action: { text: "Downloading…", enabled: false },
    continueShown: false, exitShown: false, progressShown: true, focusContinue: false,
  },
  restarting: {
    action: { text: "Downloading…", enabled: false },
    continueShown: false, exitShown: false, progressShown: true, focusContinue: false,
  },
  "restart-failed": {
    title: "Update installed",
    description: () => "Restart Gantrove to finish updating.",
    action: { text: "Restart now", enabled: true },
    continueShown: false, exitShown: true, progressShown: false, focusContinue: false,
  },
  "install-failed": {
    title: "Update couldn't be installed",
    description: () => "You can retry the update, continue to Gantrove, or exit the app.",
    action: { text: "Retry update", enabled: true },
    continueShown: true, exitShown: true, progressShown: false, focusContinue: true,
  },
};

// "Downloaded <size>" for a download of unknown length.
export function downloadedSize(bytes: number): string {
  if (bytes < 1_048_576) return `${Math.max(1, Math.round(bytes / 1024))} KB`;
  return `${(bytes / 1_048_576).toFixed(1)} MB`;
}

export function downloadPercent(received: number, total: number): number {
  return Math.min(100, Math.round((received * 100) / total));
}

function byId<T extends HTMLElement = HTMLElement>(id: string): T {
  const found = document.getElementById(id);
  if (!found) throw new Error(`The window has no #${id}.`);
  return found as T;
}

class UpdatePrompt {
  private phase: Phase = "checking";
  private update: Update | null = null;
  private received = 0;
  private total = 0;
  private readonly gate = byId("update-gate");
  private readonly action = byId<HTMLButtonElement>("update-action");
  private readonly continueButton = byId<HTMLButtonElement>("update-continue");
  private readonly exitButton = byId<HTMLButtonElement>("update-exit");
  private readonly error = byId("update-error");
  private readonly bar = byId<HTMLProgressElement>("update-progress");
  private readonly label = byId("update-progress-label");
  private focusWatch: MutationObserver | undefined;

  constructor(private readonly port: UpdatePort) {
    this.continueButton.addEventListener("click", () => this.hide());
    this.exitButton.addEventListener("click", () => this.exit());
    this.action.addEventListener("click", () => this.act());
  }

  async run(): Promise<void> {
    this.show();
    this.enter("checking");
    byId("update-notes").textContent = "";
    try {
      this.update = await this.port.check();
    } catch (error) {
      const message = errorMessage(error);
      if (message === kNotConfigured) this.hide();
      else this.enter("check-failed", message);
      return;
    }
    if (!this.update) {
      this.hide();
      return;
    }
    byId("update-notes").textContent = this.update.body ?? "";
    this.enter("available");
  }

  private show(): void {
    this.gate.hidden = false;
    for (const id of ["sidebar", "main-area"]) byId(id).inert = true;
  }

  private hide(): void {
    this.gate.hidden = true;
    for (const id of ["sidebar", "main-area"]) byId(id).inert = false;
  }

  private enter(phase: Phase, error = ""): void {
    this.phase = phase;
    const view = kPhases[phase];
    if (view.title !== undefined) byId("update-title").textContent = view.title;
    if (view.description) byId("update-description").textContent = view.description(this.update?.version ?? "");
    this.error.textContent = error;
    this.action.hidden = !view.action;
    if (view.action) {
      this.action.textContent = view.action.text;
      this.action.disabled = !view.action.enabled;
    }
    this.continueButton.hidden = !view.continueShown;
    this.exitButton.hidden = !view.exitShown;
    byId("update-progress-wrap").hidden = !view.progressShown;
    if (view.focusContinue) this.focusContinue();
  }

  // Behind the start-up screen the whole window is inert and a focus call is lost; the focus then
  // waits until the screen lets the window go, and is given only if the prompt still wants it.
  private focusContinue(): void {
    this.focusWatch?.disconnect();
    this.focusWatch = undefined;
    const locked = this.continueButton.closest<HTMLElement>("[inert]");
    if (!locked) {
      this.continueButton.focus();
      return;
    }
    const watch = new MutationObserver(() => {
      if (locked.hasAttribute("inert")) return;
      watch.disconnect();
      this.focusWatch = undefined;
      if (!this.gate.hidden && kPhases[this.phase].focusContinue) this.continueButton.focus();
    });
    watch.observe(locked, { attributes: true, attributeFilter: ["inert"] });
    this.focusWatch = watch;
  }

  private async exit(): Promise<void> {
    try {
      await this.port.exit(0);
    } catch (error) {
      this.error.textContent = errorMessage(error);
    }
  }

  private act(): void {
    if (this.phase === "available" || this.phase === "install-failed") void this.install();
    else if (this.phase === "restart-failed") void this.restartAgain();
  }

  private async install(): Promise<void> {
    if (!this.update) return;
    this.received = 0;
    this.total = 0;
    this.enter("installing");
    try {
      await this.port.downloadAndInstall(this.update, (event) => this.progress(event));
    } catch (error) {
      this.enter("install-failed", errorMessage(error));
      return;
    }
    this.enter("restarting");
    this.label.textContent = "Update installed. Restarting Gantrove…";
    try {
      await this.port.relaunch();
    } catch (error) {
      this.enter("restart-failed", errorMessage(error));
    }
  }

  private async restartAgain(): Promise<void> {
    try {
      await this.port.relaunch();
    } catch (error) {
      this.error.textContent = `Restart failed: ${errorMessage(error)} Close Gantrove and open it again.`;
    }
  }

  private progress(event: DownloadEvent): void {
    if (event.event === "Started") {
      const length = event.data.contentLength;
      this.total = typeof length === "number" && length > 0 ? length : 0;
      this.bar.value = 0;
      if (this.total > 0) {
        this.label.textContent = "Downloading update… 0%";
      } else {
        this.bar.removeAttribute("value");
        this.label.textContent = "Downloading update…";
      }
    } else if (event.event === "Progress") {
      this.received += event.data.chunkLength;
      if (this.total > 0) {
        const percent = downloadPercent(this.received, this.total);
        this.bar.value = percent;
        this.label.textContent = `Downloading update… ${percent}%`;
      } else {
        this.label.textContent = `Downloaded ${downloadedSize(this.received)}`;
      }
    } else {
      this.bar.value = 100;
      this.label.textContent = "Download complete. Installing…";
    }
  }
}

// Runs the prompt once; resolves when the check has been answered.
export function runUpdatePrompt(port: UpdatePort = hostUpdatePort): Promise<void> {
  return new UpdatePrompt(port).run();
}
