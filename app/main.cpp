/*
 * Turns the command line into an exit status: 2 for bad options, 0 after help or version,
 * otherwise what the run returns.
 */
#include <iostream>

#include "app/CommandLine.h"
#include "app/Runner.h"

int main(int argc, char** argv) {
  std::string error;
  auto options = app::parseCommandLine(argc, argv, error);
  if (!options) {
    std::cerr << "kip: " << error << '\n';
    return 2;
  }
  if (options->help) {
    std::cout << app::usage();
    return 0;
  }
  if (options->version) {
    std::cout << "kip " << KIP_VERSION << '\n';
    return 0;
  }
  return app::run(*options);
}
