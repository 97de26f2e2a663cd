// Opening a game's own window, or bringing it to the front when it is open already. In a plain
// browser (the development server) a pop-up window stands in for it.
import { inHost } from "../host/bridge";
import { createWebviewWindow } from "../host/webview";
import { getAllWindows, setFocus } from "../host/window";
import type { GameKind } from "./settings";

export const kGameWindowPrefix = "gantrove-game-";
const kTitles: Record<GameKind, string> = { wheel: "Gantrove · Event wheel", names: "Gantrove · Name spinner" };
export const kOpenFailure = "Gantrove could not open the game window. Reopen the Games page and try again.";

export async function openGameWindow(kind: GameKind): Promise<void> {
  if (!inHost()) {
    window.open(`${window.location.pathname}?game=${kind}`, `gantrove-${kind}`, "popup,width=1000,height=700");
    return;
  }
  const label = kGameWindowPrefix + kind;
  let open: boolean;
  try {
    open = (await getAllWindows()).includes(label);
    if (!open) {
      await createWebviewWindow({
        label,
        url: `/index.html?game=${kind}`,
        title: kTitles[kind],
        width: 1000,
        height: 700,
        minWidth: 720,
        minHeight: 500,
        resizable: true,
      });
    }
  } catch {
    window.alert(kOpenFailure);
    return;
  }
  if (open) await setFocus(label).catch(() => {});
}
