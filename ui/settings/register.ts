// The settings store's own view.
import { registerView } from "../shell/registry";
import { renderProfilesPage } from "./profiles-page";

registerView("Profiles", renderProfilesPage);
