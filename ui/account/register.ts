// The account joins the shell: sign-in links and the refresh for start-up, the refresh every
// minute, and the Settings page's account section. The LIVE road calls `presenceForLiveChange`
// and `showLiveStatus` (account.ts, section.ts) when the connection status changes.
import "./account.css";
import { mainStart, provide, registerSettingsSection } from "../shell/registry";
import { refreshAccount } from "./account";
import { accountSection } from "./section";
import { completeSignIn } from "./signin";

export const kAccountRefreshMs = 60_000;

provide("account", { completeSignIn, refreshAccount });
registerSettingsSection("account", accountSection);
mainStart.add("account-timer", () => {
  setInterval(() => refreshAccount().catch(() => {}), kAccountRefreshMs);
});
