// The framework's application facility.
import { invoke } from "./bridge";

// The application's version as the host reports it.
export function appVersion(): Promise<string> {
  return invoke("plugin:app|version");
}
