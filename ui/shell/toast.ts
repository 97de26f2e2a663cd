// The one-line toast: a toast shown while another is visible replaces its text and restarts the
// clock; the line hides 2,600 ms after the last one.
export const kToastMs = 2600;

let hideTimer: ReturnType<typeof setTimeout> | undefined;

export function showToast(text: string): void {
  const toast = document.getElementById("toast");
  if (!toast) return;
  toast.textContent = text;
  toast.classList.add("is-visible");
  if (hideTimer !== undefined) clearTimeout(hideTimer);
  hideTimer = setTimeout(() => {
    hideTimer = undefined;
    toast.classList.remove("is-visible");
  }, kToastMs);
}
