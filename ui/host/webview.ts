// The host's web-view facility: a new window showing a page of the application. The host refuses
// a label that is already in use and any page that is not the application's own.
import { invoke } from "./bridge";

export interface WebviewWindowOptions {
  label: string;
  // A page of the application, such as "/index.html?game=wheel".
  url: string;
  title: string;
  width: number;
  height: number;
  minWidth: number;
  minHeight: number;
  resizable: boolean;
}

declare module "./commands" {
  interface Commands {
    "plugin:webview|create_webview_window": { args: { options: WebviewWindowOptions }; result: null };
  }
}

export async function createWebviewWindow(options: WebviewWindowOptions): Promise<void> {
  await invoke("plugin:webview|create_webview_window", { options });
}
