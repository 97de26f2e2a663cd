// The Profiles page: cards, badges and live edits.
import { html } from "lit-html";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { currentGeneration, drawIfCurrent, renderView } from "../../shell/navigation";
import { provide, registerView } from "../../shell/registry";
import { freshWindow, text } from "../../shell/tests/dom";
import { renderProfilesPage } from "../profiles-page";
import { useStorage } from "../storage";
import { loadProfileStore } from "../store";
import { QuotaStorage } from "./quota-storage";

const cards = () => [...document.querySelectorAll<HTMLElement>(".profile-card")];
const buttons = (card: HTMLElement) => [...card.querySelectorAll(".profile-card__actions > *")].map((b) => b.textContent!.trim());

let storage: QuotaStorage;
beforeEach(() => {
  storage = new QuotaStorage();
  useStorage(storage);
  storage.setItem("gantrove.profile-store", JSON.stringify({
    version: 1,
    profiles: [
      { id: "a", name: "<b>Morning</b>", icon: "AM", color: "#112233" },
      { id: "b", name: "Evening", icon: "EV", color: "#445566" },
    ],
    defaultId: "b",
    activeId: "a",
  }));
  loadProfileStore();
  freshWindow();
  registerView("Profiles", renderProfilesPage);
});
afterEach(() => useStorage(undefined));

describe("Profiles page", () => {
  it("shows each profile as text with its badges and actions", () => {
    renderView("Profiles");
    expect(document.querySelector(".panel .muted")!.textContent).toBe("2 / 20 · Private to this device");
    const [morning, evening] = cards();
    expect(morning!.classList.contains("is-current")).toBe(true);
    expect(morning!.querySelector("input")!.value).toBe("<b>Morning</b>");
    expect(document.querySelector("#page b")).toBeNull(); // a name is never markup
    expect(buttons(morning!)).toEqual(["CURRENT", "Set default", "Duplicate", "Delete"]);
    expect(buttons(evening!)).toEqual(["Switch", "DEFAULT", "Duplicate", "Delete"]);
    expect(text("profiles-footer-name")).toBe("<b>Morning</b>");
  });

  it("places the profile-file buttons another feature provides", () => {
    provide("profile-file-buttons", {
      panel: () => html`<button>Export all</button>`,
      card: (profile) => html`<button>Export ${profile.id}</button>`,
    });
    renderView("Profiles");
    expect(document.querySelector(".panel__actions")!.textContent).toContain("Export all");
    expect(buttons(cards()[1]!)).toContain("Export b");
  });

  it("saves an edit while typing and redraws the avatar, the sidebar and the footer, which a later drawing keeps", () => {
    renderView("Profiles");
    const [name, icon, colour] = [...cards()[0]!.querySelectorAll("input")];
    name!.value = "  Late show ";
    name!.dispatchEvent(new Event("input"));
    icon!.value = "";
    icon!.dispatchEvent(new Event("input"));
    colour!.value = "#aabbcc";
    colour!.dispatchEvent(new Event("input"));
    expect(JSON.parse(storage.getItem("gantrove.profile-store")!).profiles[0]).toEqual({ id: "a", name: "Late show", icon: "•", color: "#aabbcc" });
    const avatar = cards()[0]!.querySelector<HTMLElement>(".profile-avatar")!;
    expect(avatar.textContent).toBe("•");
    expect(avatar.style.color).toBe("#aabbcc");
    expect(text("active-profile-name")).toBe("Late show");
    expect(text("profiles-footer-name")).toBe("Late show");
    expect(name!.value).toBe("  Late show "); // the field keeps what is typed
    // The page drawn again in place over what the edits wrote shows the same.
    drawIfCurrent(currentGeneration(), renderProfilesPage());
    expect([cards()[0]!.querySelector(".profile-avatar")!.textContent, text("profiles-footer-name")]).toEqual(["•", "Late show"]);
  });
});
