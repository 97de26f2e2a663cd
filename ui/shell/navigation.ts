// Navigation between views. `navigate` is the only way the shown view changes; every render
// takes a new generation, and asynchronous page work that finds it moved on draws nothing.
import { html, render, type TemplateResult } from "lit-html";
import { keyed } from "lit-html/directives/keyed.js";
import { openUrl } from "../host/opener";
import { inHost } from "../host/bridge";
import { pageHeading } from "./heading";
import { navigateAwayHooks, renderElsewhereHooks, viewRenderer } from "./registry";
import { scrollToAccountSection } from "./settings-page";
import { showToast } from "./toast";
import { breadcrumb, kSections, mappedView, viewInfo } from "./views";

export const kNarrowWidth = 850;

let generation = 0;
let shownView = "Home";
let leaveGuard: (() => boolean | Promise<boolean>) | undefined;

function pageElement(): HTMLElement | null {
  return document.getElementById("page");
}

export function currentGeneration(): number {
  return generation;
}

// The view last rendered (an alias is stored as the view it shows).
export function currentView(): string {
  return shownView;
}

// Set when the page element is picked up at start-up.
export function resetGeneration(): void {
  generation = 0;
}

// An editor with unsaved edits installs a guard that answers whether leaving is allowed.
export function setLeaveGuard(guard: (() => boolean | Promise<boolean>) | undefined): void {
  leaveGuard = guard;
}

// Draws into the page element only while `forGeneration` is still the current one; a whole redraw
// each time (keyed by the generation).
export function drawIfCurrent(forGeneration: number, template: TemplateResult): boolean {
  const page = pageElement();
  if (!page || forGeneration !== generation) return false;
  render(keyed(forGeneration, template), page);
  return true;
}

function notInThisBuild(view: string): TemplateResult {
  const info = viewInfo(view);
  const section = kSections.find((s) => s.view === view);
  return html`${pageHeading({
      eyebrow: info?.group ?? "GANTROVE",
      title: `${view}.`,
      subhead: section?.title ?? "",
      icon: info?.icon ?? "",
    })}
    <p class="page-note">${view} is not in this build of Gantrove yet.</p>`;
}

// Draws a view without navigation's checks.
export function renderView(name: string): void {
  const view = mappedView(name);
  const thisGeneration = ++generation;
  shownView = view;
  for (const hook of renderElsewhereHooks(view)) hook();
  const crumb = document.getElementById("crumb");
  if (crumb) crumb.textContent = breadcrumb(view);
  const page = pageElement();
  if (!page) return;
  const renderer = viewRenderer(view);
  const template = renderer ? renderer({ generation: thisGeneration, page }) : notInThisBuild(view);
  if (template) drawIfCurrent(thisGeneration, template);
}

// Draws the shown view again, as after a profile switch.
export function rerenderCurrentView(): void {
  renderView(shownView);
}

function markActive(view: string): void {
  for (const button of document.querySelectorAll<HTMLElement>(".nav-item[data-view]")) {
    const active = button.dataset.view === view;
    button.classList.toggle("active", active);
    if (active) button.setAttribute("aria-current", "page");
    else button.removeAttribute("aria-current");
  }
}

function activeNavView(): string | undefined {
  return document.querySelector<HTMLElement>(".nav-item.active")?.dataset.view;
}

function animatePage(): void {
  const page = pageElement();
  if (!page || typeof page.animate !== "function") return;
  if (window.matchMedia?.("(prefers-reduced-motion: reduce)").matches) return;
  page.animate(
    [
      { opacity: 0, transform: "translateY(5px)" },
      { opacity: 1, transform: "translateY(0)" },
    ],
    { duration: 150, easing: "ease-out" },
  );
}

export async function navigate(name: string): Promise<void> {
  const view = mappedView(name);
  if (leaveGuard) {
    if (!(await leaveGuard())) return;
    leaveGuard = undefined;
  }
  const leaving = activeNavView();
  if (leaving !== undefined && leaving !== name) for (const hook of navigateAwayHooks(leaving)) hook();
  markActive(view);
  if (window.innerWidth <= kNarrowWidth) setMenuOpen(false);
  renderView(view);
  // The page element is one scroller for every view: a view opens at its top, not where the
  // last one was left.
  const page = pageElement();
  if (page) page.scrollTop = 0;
  animatePage();
  if (name === "Account") requestAnimationFrame(scrollToAccountSection);
}

export function setMenuOpen(open: boolean): void {
  const menu = document.getElementById("nav-menu");
  if (menu instanceof HTMLDetailsElement) menu.open = open;
}

// The menu is open on wide windows and closed at 850 px or less, following later changes.
export function followWindowWidth(): void {
  const query = window.matchMedia(`(max-width: ${kNarrowWidth}px)`);
  setMenuOpen(!query.matches);
  query.addEventListener("change", (event) => setMenuOpen(!event.matches));
}

// Links marked data-open-social open outside the window; anything with data-view navigates.
export function handleDocumentClick(event: MouseEvent): void {
  const target = event.target instanceof Element ? event.target : null;
  const social = target?.closest<HTMLElement>("[data-open-social]");
  if (social) {
    event.preventDefault();
    const url = social.getAttribute("href") ?? social.dataset.openSocial ?? "";
    if (inHost()) openUrl(url).catch(() => showToast("Could not open social link."));
    else window.open(url, "_blank", "noopener,noreferrer");
    return;
  }
  const link = target?.closest<HTMLElement>("[data-view]");
  if (!link) return;
  event.preventDefault();
  void navigate(link.dataset.view || "Overview");
}
