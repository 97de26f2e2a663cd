/*
 * Starts the application through run_with, with config::build_app_context as the context factory.
 */
#include "app/run.hpp"
#include "config/app_context.hpp"

namespace gantrove::app {

int run() { return run_with(&config::build_app_context); }

int program_main() { return run(); }

}  // namespace gantrove::app
