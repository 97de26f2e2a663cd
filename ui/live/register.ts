// The LIVE road joins the shell: the history and the gift catalogue load with the profile, the
// main window refreshes the catalogue and subscribes to the LIVE events, and the two pages.
import { inHost } from "../host/bridge";
import { mainStart, profileAfter, profileLoad, registerView, scriptLoad } from "../shell/registry";
import "./live.css";
import { flushGiftCatalog, loadGiftCatalog, onCatalogChange, refreshGiftCatalog } from "./gift-catalog";
import { renderGiftHealth } from "./gift-views";
import { flushHistory, loadHistory } from "./history";
import { renderHome } from "./home-page";
import { renderLivePage } from "./live-page";
import { subscribeLive } from "./pipeline";
import { kLiveView } from "./status";

scriptLoad.add("history", loadHistory);
scriptLoad.add("gift-catalog", loadGiftCatalog);
profileLoad.add("history", loadHistory);
profileLoad.add("gift-catalog", loadGiftCatalog);

mainStart.add("gift-catalog", () => void refreshGiftCatalog(false));
profileAfter.add("gift-catalog", () => void refreshGiftCatalog(false));
mainStart.add("live", () => {
  if (inHost()) void subscribeLive();
});

onCatalogChange(renderGiftHealth);

// Changes still waiting to be stored go out before the page does.
window.addEventListener("pagehide", () => {
  flushHistory();
  flushGiftCatalog();
});

registerView("Home", renderHome);
registerView(kLiveView, renderLivePage);
