#include "desktop/plugins/deep_link.hpp"

#include "common/url.hpp"
#include "desktop/context.hpp"

#include <algorithm>

namespace gantrove::desktop::plugins {
namespace {

// The configured schemes (written in their canonical lower case); settings of another shape give
// none.
std::vector<std::string> configured_schemes(const App& app) {
  std::vector<std::string> schemes;
  const Context* context = app.context();
  if (!context) return schemes;
  const Json& settings = context->plugin_settings;
  const Json::json_pointer at("/deep-link/desktop/schemes");
  if (!settings.contains(at) || !settings[at].is_array()) return schemes;
  for (const Json& scheme : settings[at])
    if (scheme.is_string()) schemes.push_back(scheme.get<std::string>());
  return schemes;
}

class DeepLinkPlugin final : public Plugin {
 public:
  explicit DeepLinkPlugin(std::vector<std::string> launch_args) : launch_args_(std::move(launch_args)) {}

  std::string name() const override { return "deep-link"; }

  void on_build(App& app) override {
    schemes_ = configured_schemes(app);
    current_ = launch_link(launch_args_, schemes_);
  }

  bool handle(std::string_view command, Invocation& inv) override {
    if (command != "get_current") return false;
    inv.responder->resolve(current_ ? Json::array({*current_}) : Json(nullptr));
    return true;
  }

  bool open(App& app, const std::vector<std::string>& args) {
    auto link = launch_link(args, schemes_);
    if (!link) return false;
    current_ = link;
    app.emit(std::string(kNewUrlEvent), Json::array({*link}));
    return true;
  }

 private:
  std::vector<std::string> launch_args_;
  std::vector<std::string> schemes_;
  std::optional<std::string> current_;
};

}  // namespace

std::unique_ptr<Plugin> make_deep_link_plugin(std::vector<std::string> launch_args) {
  return std::make_unique<DeepLinkPlugin>(std::move(launch_args));
}

std::optional<std::string> launch_link(const std::vector<std::string>& args,
                                       const std::vector<std::string>& schemes) {
  if (args.size() != 2) return std::nullopt;
  auto url = parse_url(args[1]);
  if (!url) return std::nullopt;
  // The parser lower-cases the scheme, so "Gantrove:" is the same scheme as "gantrove:".
  if (std::ranges::find(schemes, url->scheme) == schemes.end()) return std::nullopt;
  // Handed on as given: the same text also reaches the front end in the launch's argument list,
  // and the front end handles each link text once.
  return args[1];
}

bool open_launch_link(App& app, const std::vector<std::string>& args) {
  auto* plugin = dynamic_cast<DeepLinkPlugin*>(app.plugin("deep-link"));
  return plugin && plugin->open(app, args);
}

}  // namespace gantrove::desktop::plugins
