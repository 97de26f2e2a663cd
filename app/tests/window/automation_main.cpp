// Test-only executable: the application as shipped (run function, configuration and front end)
// that WebKitWebDriver may drive, but only when its own command line says --automation. Built
// with the tests, never installed; the shipped executable cannot be automated.
#include "app/run.hpp"
#include "config/app_context.hpp"

#include <string_view>

int main(int argc, char** argv) {
  bool automation = false;

  for (int i = 1; i < argc; ++i)
    if (std::string_view(argv[i]) == "--automation") automation = true;
  return gantrove::app::run_with([automation] {
    auto context = gantrove::config::build_app_context();
    context.automation = automation;
    return context;
  });
}
