// Profile files: the Settings page's "Profile files" row and the Profiles page's export buttons.
import { provide, registerSettingsSection } from "../shell/registry";
import "./profiles.css";
import { profileFileButtons, profileFilesRow } from "./view";

registerSettingsSection("profile-files", { content: profileFilesRow });
provide("profile-file-buttons", profileFileButtons);
