// Test builds only: the window tests run device steps the way the actions engine will, with the
// active profile noted as the run's profile, and answer "done" or the failure's text.
import { errorMessage } from "../host/bridge";
import { activeProfile } from "../settings/store";
import { deviceStepKind, type DeviceStep } from "./steps";

declare global {
  interface Window {
    __gantroveDeviceSteps?: { run(step: DeviceStep): Promise<string> };
  }
}

export function exposeDeviceSteps(): void {
  window.__gantroveDeviceSteps = {
    async run(step) {
      const kind = deviceStepKind(step.type);
      if (!kind) return `no step kind ${step.type}`;
      try {
        await kind.run(step, { profileId: activeProfile().id, fillPlaceholders: (template) => template });
        return "done";
      } catch (error) {
        return errorMessage(error);
      }
    },
  };
}
