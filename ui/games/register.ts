// Games join the shell: the Games page, and the standalone game of a game window.
import "./games.css";
import { onRenderElsewhere, provide, registerView } from "../shell/registry";
import { runGameWindow } from "./game-window";
import { kGamesView, leaveGamesPage, renderGamesPage } from "./page";

registerView(kGamesView, renderGamesPage);
onRenderElsewhere(kGamesView, leaveGamesPage);
provide("game-view", (kind, page) => runGameWindow(page, kind));
