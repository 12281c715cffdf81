// The start of the program: command line, managed states, setup hook, command handler, the
// application context and the shell's event loop.
#pragma once

namespace veltrane::app {

// Runs the whole program. Returns only after the window's event loop has ended normally; a
// failure to start or run the application ends the process with exit code 101.
void run();

}  // namespace veltrane::app
