// The modal dialog for confirmations and short text prompts. Each dialog answers once: the first
// answer closes it and removes it from the document.
import { html, render } from "lit-html";

export interface DialogOptions {
  confirmLabel: string;
  cancelLabel?: string;
  // When set, the dialog asks for a line of text under this label.
  fieldLabel?: string;
}

// Confirm answers the field's text when prompting (possibly empty), else true. Cancel or Escape
// answers null when prompting, else false.
export function showDialog(title: string, message: string, options: DialogOptions): Promise<string | boolean | null> {
  const prompting = options.fieldLabel !== undefined;
  const dialog = document.createElement("dialog");
  dialog.className = "app-dialog";
  return new Promise((resolve) => {
    let answered = false;
    const answer = (value: string | boolean | null) => {
      if (answered) return;
      answered = true;
      if (dialog.open) dialog.close();
      dialog.remove();
      resolve(value);
    };
    const cancel = () => answer(prompting ? null : false);
    const confirm = (event: Event) => {
      event.preventDefault();
      answer(prompting ? (dialog.querySelector("input")?.value ?? "") : true);
    };
    const field = prompting
      ? html`<label class="app-dialog__field">
          <span>${options.fieldLabel}</span>
          <input type="text" maxlength="80" autocomplete="off" />
        </label>`
      : null;
    render(
      html`<form method="dialog" @submit=${confirm}>
        <header class="app-dialog__header">
          <p class="eyebrow">GANTROVE</p>
          <h2>${title}</h2>
        </header>
        <p class="app-dialog__message">${message}</p>
        ${field}
        <footer class="app-dialog__footer">
          <button type="button" class="button secondary" data-dialog-cancel @click=${cancel}>
            ${options.cancelLabel ?? "Cancel"}
          </button>
          <button type="submit" class="button primary">${options.confirmLabel}</button>
        </footer>
      </form>`,
      dialog,
    );
    // Escape cancels; the browser's own closing is replaced by the answer above.
    dialog.addEventListener("cancel", (event) => {
      event.preventDefault();
      cancel();
    });
    dialog.addEventListener("keydown", (event) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      cancel();
    });
    document.body.append(dialog);
    dialog.showModal();
    const focus = prompting ? dialog.querySelector("input") : dialog.querySelector<HTMLElement>("[data-dialog-cancel]");
    focus?.focus();
  });
}

export async function confirmDialog(message: string, confirmLabel = "Continue", title = "Please confirm"): Promise<boolean> {
  return (await showDialog(title, message, { confirmLabel })) === true;
}

// The entered text, the default when the entry is empty, or null when cancelled.
export async function promptName(title: string, fallback: string, fieldLabel: string): Promise<string | null> {
  const answer = await showDialog(title, "Enter a name to continue.", { confirmLabel: "Save", fieldLabel });
  if (typeof answer !== "string") return null;
  return answer === "" ? fallback : answer;
}
