import "./style.css";

// The version comes from the host, so the page never shows a number of its own.
async function showVersion() {
  const line = document.getElementById("version");
  const bridge = window.__GANTROVE__;
  if (!line || !bridge || typeof bridge.invoke !== "function") return;
  try {
    const version = await bridge.invoke("plugin:app|version");
    if (typeof version === "string" && version !== "") {
      line.textContent = `Version ${version}`;
      line.hidden = false;
    }
  } catch {
    // Without an answer the version line stays hidden.
  }
}

showVersion();
