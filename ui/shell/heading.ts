// The page heading every page starts with, and the footer line it ends with.
import { html, type TemplateResult } from "lit-html";

export interface Heading {
  eyebrow: string;
  // A final full stop is drawn in the accent colour.
  title: string;
  subhead: string;
  icon: string;
}

export function pageHeading({ eyebrow, title, subhead, icon }: Heading): TemplateResult {
  const stop = title.endsWith(".");
  return html`<header class="page-heading">
    <div>
      <p class="eyebrow"><span class="eyebrow__dot" aria-hidden="true"></span>${eyebrow.toUpperCase()}</p>
      <h1 class="page-title">${stop ? title.slice(0, -1) : title}${stop ? html`<span class="accent-stop">.</span>` : null}</h1>
      <p class="page-subhead">${subhead}</p>
    </div>
    <span class="page-icon" aria-hidden="true">${icon}</span>
  </header>`;
}

export function pageFooter(...parts: (string | TemplateResult)[]): TemplateResult {
  return html`<footer class="page-footer">${parts.map((part) => html`<span>${part}</span>`)}</footer>`;
}
