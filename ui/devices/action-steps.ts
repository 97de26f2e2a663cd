// The device step kinds as the actions engine's table takes them.
import type { ActionStep } from "../actions/model";
import type { StepKind } from "../actions/steps/kinds";
import { kDeviceStepKinds, type DeviceStep, type DeviceStepKind } from "./steps";

function asStepKind(kind: DeviceStepKind): StepKind {
  return {
    type: kind.type,
    label: kind.label,
    create: () => kind.newStep(),
    field: ({ step, update }) => kind.fields(step as DeviceStep, (change) => update(change as Partial<ActionStep>)),
    // The OBS text is a template: the page offers the placeholders after it.
    placeholders: kind.type === "obsText",
    run: (step, context) => kind.run(step as DeviceStep, { profileId: context.profileId, fillPlaceholders: (template) => context.fill(template) }),
  };
}

export const kDeviceActionSteps: readonly StepKind[] = kDeviceStepKinds.map(asStepKind);
