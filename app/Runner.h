#pragma once
// The windowed and the headless runners: they set up the services, feed input to the engine,
// run frames, and write the trace, the dump and screenshots.
#include "app/CommandLine.h"

namespace app {

// Runs the game as the options say; returns the process exit status.
int run(const Options& options);

}  // namespace app
