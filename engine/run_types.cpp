/*
 * Turns statuses into report words and counts, formats errors for display, recognises FileMaker
 * extensions and builds the closing sentences of an export run from its counts. is_export_run
 * decides by whether preview_rows is present, so a preview never gets either closing sentence.
 */
#include "run_types.hpp"

#include <algorithm>
#include <array>
#include <string_view>

#include "text.hpp"

namespace morvelan {

const char* status_word(FileStatus status) {
  switch (status) {
    case FileStatus::Recovered: return "recovered";
    case FileStatus::Failed: return "failed";
    case FileStatus::Unsupported: return "unsupported";
    case FileStatus::Protected: return "protected";
  }
  // Reached only for a value outside the four enumerators, which then reads as failed.
  return "failed";
}

// For each of the four enumerators exactly one status count grows together with files, which keeps
// their sum equal to files.
void RunSummary::count(FileStatus status) {
  ++files;
  switch (status) {
    case FileStatus::Recovered: ++recovered; break;
    case FileStatus::Failed: ++failed; break;
    case FileStatus::Unsupported: ++unsupported; break;
    case FileStatus::Protected: ++protected_; break;
  }
}

std::string RescueError::text() const {
  // Io joins the path with the system's message, giving for example "r.json: Permission denied".
  if (const auto* io = std::get_if<Io>(&cause_)) return path_text(io->path) + ": " + io->error.message();
  return std::get<Message>(cause_).sentence;
}

namespace {

// Only the text side is lowered, so lower_word must already be lower case. Texts of different
// lengths fail at once in the four-iterator std::equal. For example, "FMP12" matches "fmp12", but
// "FmP1" does not.
bool equals_ascii_case_insensitive(std::string_view text, std::string_view lower_word) {
  return std::equal(text.begin(), text.end(), lower_word.begin(), lower_word.end(), [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

bool is_export_run(const Cli& cli) { return !cli.preview_rows.has_value(); }

}  // namespace

bool has_fm_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  // rfind takes the last dot, so Book.old.fp5 is accepted and Book.fp5.bak is not. A name ending
  // in "." gives an empty extension, which matches nothing.
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view extension = std::string_view(name).substr(dot + 1);
  static constexpr std::array<std::string_view, 4> kExtensions = {"fp3", "fp5", "fp7", "fmp12"};
  return std::any_of(kExtensions.begin(), kExtensions.end(),
                     [&](std::string_view wanted) { return equals_ascii_case_insensitive(extension, wanted); });
}

std::optional<std::string> refuse_an_export_that_wrote_nothing(const Cli& cli, const RunSummary& summary) {
  if (!is_export_run(cli) || summary.recovered != 0) return std::nullopt;
  return "Nothing was saved: no file could be recovered and written to the folder you chose. "
         "Your original has not been touched.";
}

std::optional<std::string> partial_export_note(const Cli& cli, const RunSummary& summary) {
  // No note is given when every file was recovered, and when nothing was recovered the case is
  // left to refuse_an_export_that_wrote_nothing. For example, 2 recovered out of 5 gives "Saved 2
  // of 5 files. 3 could not be recovered or saved; …".
  if (!is_export_run(cli) || summary.recovered == 0 || summary.files <= summary.recovered) return std::nullopt;
  return "Saved " + std::to_string(summary.recovered) + " of " + std::to_string(summary.files) + " files. " +
         std::to_string(summary.files - summary.recovered) +
         " could not be recovered or saved; the report says why for each. Your originals have not been touched.";
}

}  // namespace morvelan
