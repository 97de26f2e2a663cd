/*
 * Routes an invocation. A name like "plugin:NAME|CMD" goes to the plugin called NAME after a
 * permission check for the window, and any other name goes to the app's own handler. Each path
 * that does not hand the call on rejects it through the responder.
 */
#include "desktop/builder.hpp"

namespace gantrove::desktop {

void Builder::dispatch(Invocation& inv, InvokeHandler& handler,
                       std::vector<std::unique_ptr<Plugin>>& plugins,
                       const PermissionAuthority& permissions) {
  constexpr std::string_view kPluginPrefix = "plugin:";
  std::string_view name = inv.command;
  // For "plugin:updater|check", plugin_name is "updater" and command is "check".
  if (name.starts_with(kPluginPrefix)) {
    std::string_view rest = name.substr(kPluginPrefix.size());
    auto bar = rest.find('|');
    if (bar == std::string_view::npos) {
      inv.responder->reject(refusal_unknown_command(name));
      return;
    }
    std::string_view plugin_name = rest.substr(0, bar);
    std::string_view command = rest.substr(bar + 1);
    // Permission is checked on the full name before any plugin lookup, so a denied window gets
    // "not allowed" even for an unknown plugin.
    if (!permissions.allows(inv.window_label, name)) {
      inv.responder->reject(std::string(name) + " not allowed on window \"" + inv.window_label +
                            "\"");
      return;
    }
    for (auto& plugin : plugins) {
      if (plugin->name() == plugin_name) {
        // Only the first plugin with that name is tried, and a false return falls through to
        // unknown command.
        if (plugin->handle(command, inv)) return;
        break;
      }
    }
    inv.responder->reject(refusal_unknown_command(name));
    return;
  }
  // An empty handler and a false return both end as unknown command.
  if (!handler || !handler(inv)) inv.responder->reject(refusal_unknown_command(name));
}

}  // namespace gantrove::desktop
