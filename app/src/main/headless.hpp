#pragma once
// The command line without a window: "--rescue-run" with its options, one engine run.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "run_types.hpp"

namespace morvelan_gui {

// The four options of a run, each absent until a word sets it.
struct HeadlessOptions {
  std::optional<std::string> input;
  std::optional<std::string> report;
  std::optional<std::string> export_dir;
  std::optional<std::uint64_t> preview_rows;
};

// True when one of the words is exactly "--rescue-run".
bool asks_for_rescue_run(std::span<const std::string> words);

// Reads the options from the words: each option takes the next word verbatim,
// the last occurrence wins, an option standing last becomes absent and ends
// the scan, every other word is skipped.
HeadlessOptions scan_options(std::span<const std::string> words);

// An unsigned 64-bit decimal count with an optional leading "+", or nothing.
std::optional<std::uint64_t> parse_row_count(std::string_view word);

// The run's options when all three paths are present. Paths keep their bytes.
std::optional<morvelan::Cli> to_cli(const HeadlessOptions& options);

// Makes a write beyond the process's file-size limit fail like any other write
// ("File too large") instead of ending the process. Called first thing in main.
void let_oversized_writes_fail();

// One whole headless run over the process's arguments (program name first):
// messages go to standard error; returns the exit code 0, 1, 2, 3 or 4.
int run_headless(std::span<const std::string> arguments);

}  // namespace morvelan_gui
