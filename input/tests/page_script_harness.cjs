// Runs the plugin's page script against a stand-in bridge: node page_script_harness.cjs <script>
"use strict";
const assert = require("node:assert/strict");
const fs = require("node:fs");

const calls = [];
const listeners = new Map();
globalThis.window = globalThis;
globalThis.document = { addEventListener() {} };
window.__GANTROVE__ = {
  async invoke(command, args) {
    calls.push([command, args]);
    if (command === "plugin:global-shortcut|register") return 7;
    if (command === "plugin:global-shortcut|is_registered") return args.shortcut === "CommandOrControl+K";
    return null;
  },
  async listen(event, handler) {
    listeners.set(event, handler);
    return () => listeners.delete(event);
  },
};
(0, eval)(fs.readFileSync(process.argv[2], "utf8"));

(async () => {
  const shortcuts = window.__GANTROVE__.globalShortcut;
  const seen = [];
  const id = await shortcuts.register("CommandOrControl+K", (event) => seen.push(event));
  assert.equal(id, 7);
  assert.deepEqual(calls.shift(), ["plugin:global-shortcut|register", { shortcut: "CommandOrControl+K" }]);
  await assert.rejects(shortcuts.register("F5"), TypeError);

  const deliver = listeners.get("global-shortcut://event");
  assert.ok(deliver, "listens to the shortcut event");
  deliver({ event: "global-shortcut://event", payload: { shortcut: "CommandOrControl+K", id: 7, state: "Pressed" } });
  deliver({ shortcut: "CommandOrControl+K", id: 7, state: "Released" });
  deliver({ payload: { shortcut: "F9", id: 8, state: "Pressed" } });
  assert.deepEqual(seen, [
    { shortcut: "CommandOrControl+K", id: 7, state: "Pressed" },
    { shortcut: "CommandOrControl+K", id: 7, state: "Released" },
  ]);

  assert.equal(await shortcuts.isRegistered("CommandOrControl+K"), true);
  assert.equal(await shortcuts.isRegistered("Alt+F4"), false);
  calls.length = 0;
  await shortcuts.unregisterAll();
  assert.deepEqual(calls, [["plugin:global-shortcut|unregister_all", {}]]);
  deliver({ payload: { shortcut: "CommandOrControl+K", id: 7, state: "Pressed" } });
  assert.equal(seen.length, 2, "no handler after unregistering");
})().catch((error) => {
  console.error(error);
  process.exit(1);
});
