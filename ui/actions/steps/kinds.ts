// The table of step kinds. Each kind is registered once, by the feature that builds it, with
// `registerStepKind`; the engine runs steps through it and the actions page draws their fields and
// offers the kinds in the add select. A stored step whose kind is not registered is kept and shown
// by its label, and fails when it runs.
import type { TemplateResult } from "lit-html";
import type { LiveEventRecord } from "../../live/record";
import { kStepTypes, type ActionStep, type StepType, type Trigger } from "../model";

// What a running step knows of its run.
export interface StepContext {
  // The record that triggered the run (none for a manual run).
  record?: LiveEventRecord;
  trigger: Trigger;
  // The profile active when the run started.
  profileId: string;
  // Fills {username} … {quantity} from the record; `speech` reads the names as speech does.
  fill(template: string, speech?: boolean): string;
}

// What a step's editor fields get.
export interface StepFieldContext {
  step: Readonly<ActionStep>;
  // Changes fields of the step as an unsaved edit and draws the page again. Store only what the
  // reader keeps: a value it refuses makes the whole action unreadable.
  update(fields: Partial<ActionStep>): void;
}

export interface StepKind {
  type: StepType;
  // Shown in the add select and on the step rows.
  label: string;
  // The fields of a new step besides its id and type.
  create(): Omit<ActionStep, "id" | "type">;
  // The step's fields in the editor. A template field carries the class `automation-step-text`.
  field?(context: StepFieldContext): TemplateResult;
  // The field is a template: the page adds the placeholder buttons after it.
  placeholders?: boolean;
  // Resolves when the step is done, rejects when it failed (the run stops with the failure toast).
  // Work removed before it finished counts as done: never leave the run waiting.
  run(step: Readonly<ActionStep>, context: StepContext): Promise<void>;
  // Runs when the actions page opens, before it draws (loads what the fields choose from).
  prepare?(): Promise<unknown>;
}

const kinds = new Map<StepType, StepKind>();

export function registerStepKind(kind: StepKind): void {
  kinds.set(kind.type, kind);
}

export function stepKind(type: string): StepKind | undefined {
  return kinds.get(type as StepType);
}

// The registered kinds in the add select's order.
export function registeredStepKinds(): StepKind[] {
  return kStepTypes.flatMap((type) => kinds.get(type) ?? []);
}
