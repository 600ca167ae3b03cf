#pragma once
// What one in-process engine run tells its caller, as a command-line tool would.

#include <cstdint>
#include <string>

namespace morvelan_gui {

struct EngineOutcome {
  std::int32_t exit_code = 0;
  std::string stdout;  // always empty
  std::string stderr;  // no line feed at the end
};

}  // namespace morvelan_gui
