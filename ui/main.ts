// The front end's entry in every window.
import "./style.css";
import "./features";
import { startShell } from "./shell/startup";

startShell();
