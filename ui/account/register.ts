// The account joins the shell: sign-in links and the refresh for start-up, the refresh every
// minute, and the Settings page's account section. From the LIVE road it takes the presence
// update on a change of state or user name (sent while a user is signed in) and every status for
// the account view's LIVE line.
import "./account.css";
import { registerLiveHook } from "../live/hooks";
import { mainStart, provide, registerSettingsSection } from "../shell/registry";
import { presenceForLiveChange, refreshAccount } from "./account";
import { accountSection, showLiveStatus } from "./section";
import { completeSignIn } from "./signin";

export const kAccountRefreshMs = 60_000;

provide("account", { completeSignIn, refreshAccount });
registerSettingsSection("account", accountSection);
mainStart.add("account-timer", () => {
  setInterval(() => refreshAccount().catch(() => {}), kAccountRefreshMs);
});
registerLiveHook("presence", presenceForLiveChange);
registerLiveHook("account-live-line", showLiveStatus);
