// The program's entry: a headless rescue run when asked for, else the desktop application.

#include <cstdio>
#include <string>
#include <vector>

#include "main/headless.hpp"

int main(int argc, char** argv) {
  morvelan_gui::let_oversized_writes_fail();
  // Arguments keep their bytes: paths on this system need not be valid UTF-8.
  const std::vector<std::string> arguments(argv, argv + argc);
  if (morvelan_gui::asks_for_rescue_run(arguments)) return morvelan_gui::run_headless(arguments);
  std::fputs("The window is not available in this build.\n", stderr);
  return 1;
}
