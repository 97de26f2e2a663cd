// Later launches and sign-in links in the main window. A later launch hands its arguments to this
// window through the host's queue; a sign-in callback among them goes to the account, any other
// launch offers to restart. A link is handled once per run even when it arrives twice (as a
// queued argument and as a deep link).
import { errorMessage } from "../host/bridge";
import { getCurrent, onOpenUrl } from "../host/deep-link";
import { relaunch } from "../host/process";
import { onSecondInstance, takeSecondInstanceArguments } from "../host/single-instance";
import { showDialog } from "./dialog";
import { navigate } from "./navigation";
import { provider } from "./registry";
import { showToast } from "./toast";

export interface LaunchPort {
  takeSecondInstanceArguments(): Promise<string[][]>;
  onSecondInstance(handler: () => void): Promise<unknown>;
  onOpenUrl(handler: (urls: string[]) => void): Promise<unknown>;
  getCurrent(): Promise<string[]>;
  relaunch(): Promise<void>;
}

export const hostLaunchPort: LaunchPort = { takeSecondInstanceArguments, onSecondInstance, onOpenUrl, getCurrent, relaunch };

export function isSignInCallback(argument: string): boolean {
  let url: URL;
  try {
    url = new URL(argument);
  } catch {
    return false;
  }
  return url.protocol === "gantrove:" && url.host === "auth" && url.pathname === "/callback";
}

export class SecondLaunch {
  private readonly handled = new Set<string>();
  private dialogOpen = false;

  constructor(private readonly port: LaunchPort) {}

  // Passes a link to the account's sign-in once; a completed sign-in refreshes the account and
  // shows it.
  async handleUrl(url: string): Promise<void> {
    if (this.handled.has(url)) return;
    this.handled.add(url);
    const account = provider("account");
    if (!account) return;
    try {
      if (!(await account.completeSignIn(url))) return;
      await account.refreshAccount();
      await navigate("Account");
    } catch (error) {
      showToast(errorMessage(error) || "This account link could not be opened.");
    }
  }

  // Takes the queue; callback links are handled, and a launch without one offers a restart (one
  // dialog at a time). Throws when the queue cannot be read or the chosen restart fails.
  async drain(): Promise<void> {
    const launches = await this.port.takeSecondInstanceArguments();
    let plainLaunch = false;
    for (const args of launches) {
      const links = args.filter(isSignInCallback);
      if (links.length === 0) plainLaunch = true;
      for (const link of links) await this.handleUrl(link);
    }
    if (plainLaunch && !this.dialogOpen) await this.offerRestart();
  }

  private async offerRestart(): Promise<void> {
    this.dialogOpen = true;
    let restart: string | boolean | null;
    try {
      restart = await showDialog(
        "Gantrove is already open",
        "The new launch has been closed. Keep using this instance, or restart Gantrove to open a fresh instance.",
        { confirmLabel: "Restart application", cancelLabel: "Keep existing application open" },
      );
    } finally {
      this.dialogOpen = false;
    }
    if (restart === true) await this.port.relaunch();
  }

  // The start-up sequence. A failure skips the rest and marks the account unavailable.
  async start(): Promise<void> {
    try {
      await this.port.onSecondInstance(() => {
        this.drain().catch(() => showToast("The second Gantrove launch could not be handled."));
      });
      await this.drain();
      await this.port.onOpenUrl((urls) => {
        void (async () => {
          for (const url of urls) await this.handleUrl(url);
        })();
      });
      for (const url of await this.port.getCurrent()) await this.handleUrl(url);
      await provider("account")?.refreshAccount();
    } catch {
      showAccountUnavailable();
    }
  }
}

function showAccountUnavailable(): void {
  const name = document.getElementById("account-shortcut-name");
  const line = document.getElementById("account-shortcut-email");
  if (name) name.textContent = "Account";
  if (line) line.textContent = "Account unavailable";
}
