// The speech feature's step joins the table: its template is filled in speech mode and spoken for
// the triggering viewer.
import { kSpeakStepLabel, kSpeakStepNewValue, runSpeakStep, speakStepField, speechNameForms } from "../../speech/speak-step";
import { setSpeechNameForms } from "../placeholders";
import type { StepKind } from "./kinds";

setSpeechNameForms(speechNameForms);

export const speakStep: StepKind = {
  type: "speak",
  label: kSpeakStepLabel,
  create: () => ({ value: kSpeakStepNewValue }),
  field: ({ step, update }) => speakStepField(step.value, (value) => update({ value })),
  placeholders: true,
  run: (step, context) => runSpeakStep(context.fill(step.value, true), context.record?.username),
};
