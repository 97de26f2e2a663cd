/*
 * Process entry point: returns program_main's result as the exit code.
 */
#include "app/run.hpp"

int main() { return gantrove::app::program_main(); }
