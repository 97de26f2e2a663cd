// Test helpers for the window: a fresh skeleton, and answering the modal dialog.
import { buildSkeleton } from "../skeleton";

export function freshWindow(): HTMLElement {
  document.body.innerHTML = '<div id="app"></div>';
  const root = document.getElementById("app")!;
  buildSkeleton(root);
  return root;
}

export function openDialog(): HTMLDialogElement | null {
  return document.querySelector<HTMLDialogElement>("dialog.app-dialog");
}

// Answers the open dialog: confirm (with a text when it prompts) or cancel.
export function answerDialog(answer: "confirm" | "cancel", text?: string): void {
  const dialog = openDialog();
  if (!dialog) throw new Error("no dialog is open");
  const field = dialog.querySelector("input");
  if (field && text !== undefined) field.value = text;
  if (answer === "confirm") dialog.querySelector("form")!.requestSubmit();
  else dialog.querySelector<HTMLButtonElement>("[data-dialog-cancel]")!.click();
}

export function text(id: string): string | null | undefined {
  return document.getElementById(id)?.textContent;
}

// Lets pending promise callbacks run.
export async function settle(rounds = 5): Promise<void> {
  for (let i = 0; i < rounds; i++) await Promise.resolve();
}
