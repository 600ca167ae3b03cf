/*
 * Runs one engine pass from the command line without a window. scan_options collects the option
 * values, and to_cli insists on all three paths. run_engine does the work, and run_headless prints
 * its text to standard error and returns its exit code. Any failure that escapes becomes exit 1,
 * with the fixed engine-failure message.
 */
#include "main/headless.hpp"

#include <csignal>
#include <cstdio>
#include <string_view>

#include "main/engine_runner.hpp"
#include "main/product_settings.hpp"

namespace morvelan_gui {

namespace {

constexpr std::string_view kUsageLine =
    "usage: morvelan-gui --rescue-run --input <path> --report <path> --export-dir <path> "
    "[--preview-rows N]\n";

void print(std::string_view text) { std::fwrite(text.data(), 1, text.size(), stderr); }

void print_line(std::string_view text) {
  print(text);
  print("\n");
}

// Told without building a text, so that it works even when memory ran out.
void print_engine_failure() {
  print("error: ");
  print(kEngineFailureLead);
  print(kSupportAddress);
  print(kEngineFailureTail);
  print("\n");
}

}  // namespace

bool asks_for_rescue_run(std::span<const std::string> words) {
  for (const auto& word : words) {
    if (word == "--rescue-run") return true;
  }
  return false;
}

std::optional<std::uint64_t> parse_row_count(std::string_view word) {
  if (word.starts_with('+')) word.remove_prefix(1);
  if (word.empty()) return std::nullopt;
  std::uint64_t count = 0;
  for (char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Rejects before multiplying when count*10+digit would pass 2^64-1: "18446744073709551615" is
    // accepted, while "18446744073709551616" gives nothing.
    if (count > (UINT64_MAX - digit) / 10) return std::nullopt;
    count = count * 10 + digit;
  }
  return count;
}

HeadlessOptions scan_options(std::span<const std::string> words) {
  HeadlessOptions options;
  for (std::size_t at = 0; at < words.size(); ++at) {
    const std::string& word = words[at];
    const bool last = at + 1 == words.size();
    // The next word is taken as the value whatever it looks like: "--input --report r" sets input
    // to "--report" and leaves report absent, since "r" is then skipped as a stray word.
    const std::string* value = last ? nullptr : &words[at + 1];
    if (word == "--input") {
      options.input = value ? std::optional(*value) : std::nullopt;
    } else if (word == "--report") {
      options.report = value ? std::optional(*value) : std::nullopt;
    } else if (word == "--export-dir") {
      options.export_dir = value ? std::optional(*value) : std::nullopt;
    } else if (word == "--preview-rows") {
      // An unreadable count makes preview_rows absent rather than failing the scan, and to_cli
      // then leaves the Cli's own preview_rows untouched.
      options.preview_rows = value ? parse_row_count(*value) : std::nullopt;
    } else {
      continue;
    }
    ++at;  // past the value; an option standing last ends the scan anyway
  }
  return options;
}

std::optional<morvelan::Cli> to_cli(const HeadlessOptions& options) {
  if (!options.input || !options.report || !options.export_dir) return std::nullopt;
  morvelan::Cli cli;
  cli.input = *options.input;
  cli.report = *options.report;
  cli.export_dir = *options.export_dir;
  if (options.preview_rows) cli.preview_rows = static_cast<std::size_t>(*options.preview_rows);
  return cli;
}

void let_oversized_writes_fail() { std::signal(SIGXFSZ, SIG_IGN); }

int run_headless(std::span<const std::string> arguments) {
  try {
    const std::optional<morvelan::Cli> cli = to_cli(scan_options(arguments));
    if (!cli) {
      print(kUsageLine);
      return 2;
    }
    const EngineOutcome outcome = run_engine(*cli);
    if (!outcome.stderr.empty()) print_line(outcome.stderr);
    return outcome.exit_code;
  } catch (...) {
    print_engine_failure();
    return 1;
  }
}

}  // namespace morvelan_gui
