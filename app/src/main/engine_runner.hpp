#pragma once
// One engine run inside this process, told as a command-line tool would tell it.

#include <span>
#include <string>

#include "main/engine_outcome.hpp"
#include "run_types.hpp"

namespace morvelan_gui {

// The standard-error text of exit code 2 when the words lack a path.
inline constexpr const char* kMissingPathText =
    "internal: the run was assembled without an input, report or export folder";

// The text of exit code 101 is the lead, the support address and the tail.
inline constexpr const char* kEngineFailureLead =
    "That file defeated the recovery engine. Your original has not been touched. Please send it to ";
inline constexpr const char* kEngineFailureTail = " and we will look at it.";
std::string engine_failure_text();

// Runs the engine with the options and maps its result to an exit code and
// text (0, 1, 3 or 4). A failure that escapes the engine propagates.
EngineOutcome run_engine(const morvelan::Cli& cli);

// Reads the words by the headless option rules and runs the engine. Never
// fails: a missing path gives 2, an unexpected failure inside the engine 101.
EngineOutcome run_engine_in_process(std::span<const std::string> words);

}  // namespace morvelan_gui
