// The shell's own views.
import { registerView } from "./registry";
import { renderSettingsPage } from "./settings-page";

registerView("Settings", renderSettingsPage);
