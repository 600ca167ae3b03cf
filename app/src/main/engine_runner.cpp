/*
 * Turns one engine run into the exit code and standard-error text a command-line tool would give.
 * run_engine maps the engine's result, and run_engine_in_process first reads the words and catches
 * every failure.
 */
#include "main/engine_runner.hpp"

#include <optional>

#include "main/headless.hpp"
#include "main/product_settings.hpp"
#include "run.hpp"

namespace morvelan_gui {

std::string engine_failure_text() {
  return std::string(kEngineFailureLead) + kSupportAddress + kEngineFailureTail;
}

EngineOutcome run_engine(const morvelan::Cli& cli) {
  const morvelan::Result<morvelan::RunSummary> result = morvelan::run(cli);
  if (!result) return {1, {}, "error: " + result.error().text()};
  const morvelan::RunSummary& summary = *result;
  // A refusal wins over a partial-export note: 3 is returned before 4 is considered.
  if (auto refusal = morvelan::refuse_an_export_that_wrote_nothing(cli, summary)) {
    return {3, {}, "error: " + *refusal};
  }
  if (auto note = morvelan::partial_export_note(cli, summary)) {
    // Exit 4 carries the note as it stands, without the "error: " prefix of 1 and 3.
    return {4, {}, std::move(*note)};
  }
  return {0, {}, {}};
}

EngineOutcome run_engine_in_process(std::span<const std::string> words) {
  // Everything that may throw, the option scan included, stays inside the guard.
  try {
    const std::optional<morvelan::Cli> cli = to_cli(scan_options(words));
    if (!cli) return {2, {}, kMissingPathText};
    return run_engine(*cli);
  } catch (...) {
    return {101, {}, engine_failure_text()};
  }
}

}  // namespace morvelan_gui
