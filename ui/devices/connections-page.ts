// The Connections page: one card per supported provider, with its setup steps and a button that
// opens the matching form on the Lighting page.
import { html, nothing, type TemplateResult } from "lit-html";
import { pageHeading } from "../shell/heading";
import { navigate } from "../shell/navigation";
import type { ViewContext } from "../shell/registry";
import { kHomeAssistantFormId, kLightingView, kWledFormId } from "./lighting-page";
import { homeAssistantEntities, loadLighting, storedHomeAssistantUrl, wledDevices } from "./settings";

interface Provider {
  id: "wled" | "home-assistant" | "matter" | "alexa" | "other-providers";
  pill: string;
  name: string;
  summary: string;
  requirement: string;
  steps: readonly string[];
  action: string;
}

export const kProviders: readonly Provider[] = [
  {
    id: "wled",
    pill: "LOCAL API",
    name: "WLED",
    summary: "Control WLED strips and controllers directly on your local network.",
    requirement: "A WLED controller on the same network. Its standard JSON API has no password protection.",
    steps: [
      "Find the controller's local IP in WLED or your router.",
      "Enter the IP in Lighting and select Add device.",
      "Select Check connection, then test color and brightness controls.",
    ],
    action: "Open WLED setup",
  },
  {
    id: "home-assistant",
    pill: "YOUR HUB",
    name: "Home Assistant",
    summary: "Connect your own Home Assistant installation and import its supported entities.",
    requirement:
      "A reachable Home Assistant URL and a long-lived access token. The token stays in your operating system’s secure credential store.",
    steps: [
      "In Home Assistant, open your profile and create a long-lived access token.",
      "Enter the local Home Assistant URL and token in Lighting.",
      "Select Connect and load devices. Rename entities in Home Assistant, then reconnect to refresh names.",
    ],
    action: "Connect Home Assistant",
  },
  {
    id: "matter",
    pill: "THROUGH HOME ASSISTANT",
    name: "Matter devices",
    summary: "Use Matter devices already paired to your Home Assistant controller.",
    requirement: "Your own Home Assistant Matter integration and Matter Server. Thread lights also need a Thread border router.",
    steps: [
      "In Home Assistant, install the Matter integration and Matter Server.",
      "Use the Home Assistant phone app to add the device with its Matter QR or setup code; Gantrove does not handle commissioning codes.",
      "Connect Home Assistant above or reconnect it to discover the new light.",
    ],
    action: "Connect through Home Assistant",
  },
  {
    id: "alexa",
    pill: "THROUGH HOME ASSISTANT",
    name: "Amazon Alexa",
    summary: "Control supported Alexa devices, including Echo Glow lights, exposed by Home Assistant.",
    requirement:
      "Your own Home Assistant installation, Amazon account, and app-based two-factor authentication. Home Assistant's Alexa Devices integration uses Amazon cloud polling.",
    steps: [
      "In Home Assistant, open Settings → Devices & services → Add integration → Alexa Devices.",
      "Complete Amazon sign-in and app-based two-factor authentication in Home Assistant.",
      "Connect or reconnect Home Assistant in Gantrove to load supported light entities.",
    ],
    action: "Connect through Home Assistant",
  },
  {
    id: "other-providers",
    pill: "THROUGH HOME ASSISTANT",
    name: "More brands and providers",
    summary: "Bring in supported Hue, Shelly, ESPHome, and other integrations through Home Assistant.",
    requirement: "The device must be supported by an integration in your own Home Assistant installation.",
    steps: [
      "Add and configure the manufacturer's integration in Home Assistant.",
      "Check that the device appears as a Home Assistant light entity.",
      "Reconnect Home Assistant in Gantrove to refresh discovered devices.",
    ],
    action: "Connect through Home Assistant",
  },
];

export function providerStatus(id: Provider["id"]): string {
  const hasOrigin = storedHomeAssistantUrl() !== null;
  if (id === "wled") {
    const count = wledDevices().length;
    return count > 0 ? `${count} saved · check each device in Lighting` : "Not connected";
  }
  if (id === "home-assistant") return hasOrigin ? `${homeAssistantEntities().length} saved entities · check the connection in Lighting` : "Not connected";
  return hasOrigin ? "Set up in Home Assistant" : "Connect Home Assistant first";
}

async function openSetup(id: Provider["id"]): Promise<void> {
  await navigate(kLightingView);
  document.getElementById(id === "wled" ? kWledFormId : kHomeAssistantFormId)?.scrollIntoView({ behavior: "smooth", block: "start" });
}

function providerCard(provider: Provider): TemplateResult {
  return html`<article class="panel provider-card" data-provider=${provider.id}>
    <span class="badge">${provider.pill}</span>
    <h3>${provider.name}</h3>
    <p class="provider-card__status">${providerStatus(provider.id)}</p>
    <p>${provider.summary}</p>
    <p class="muted">Requires: ${provider.requirement}</p>
    <details>
      <summary>Setup instructions</summary>
      <ol>${provider.steps.map((step) => html`<li>${step}</li>`)}</ol>
    </details>
    <button type="button" class="button primary" @click=${() => openSetup(provider.id)}>${provider.action}</button>
  </article>`;
}

export function renderConnectionsPage(_context: ViewContext): TemplateResult {
  loadLighting();
  const support = __GANTROVE_BUILD__.support;
  return html`${pageHeading({
      eyebrow: "SMART HOME",
      title: "Connections.",
      subhead:
        "Connect your own lights and hubs. Gantrove stores settings on this device and sends controls directly to your devices or Home Assistant.",
      icon: "⌁",
    })}
    <div class="provider-cards">${kProviders.map(providerCard)}</div>
    <section class="panel" aria-label="Need help connecting?">
      <h2>Need help connecting?</h2>
      ${support === "" ? nothing : html`<p><a href=${`mailto:${support}`}>${support}</a></p>`}
      <p class="muted">
        Connected devices and access tokens are managed on this device. WLED uses unauthenticated HTTP, so keep controllers on a
        trusted local network.
      </p>
    </section>`;
}
