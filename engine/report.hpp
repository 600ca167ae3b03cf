#pragma once
// The recovery report: what each run read and wrote, as one JSON document of fixed layout.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "run_types.hpp"

namespace morvelan {

inline constexpr std::string_view kToolName = "Morvelan";
inline constexpr std::string_view kToolVersion = "0.2.6";

// One table of a recovered file. Previews fill `columns` and `sample_rows`;
// exports fill `csv_path` and leave both lists empty.
struct TableSummary {
  std::string name;
  std::size_t field_count = 0;
  std::size_t record_count = 0;
  std::optional<std::filesystem::path> csv_path;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> sample_rows;
};

// One input file's entry.
struct FileReport {
  std::filesystem::path source_path;
  FileStatus status = FileStatus::Failed;
  std::optional<std::string> family;   // the family label
  std::optional<std::string> creator;
  std::vector<TableSummary> tables;    // empty unless recovered
  std::vector<std::string> integrity_notes;
  std::vector<std::string> limitations;
  bool source_modified = false;
  std::optional<std::filesystem::path> xlsx_path;
  std::optional<std::filesystem::path> json_path;
  std::optional<std::filesystem::path> schema_path;
  std::optional<std::string> error;    // absent exactly for a recovered file
};

// One run's report; "tool" and "version" are the fixed kToolName and kToolVersion.
struct RecoveryReport {
  std::filesystem::path input;
  std::filesystem::path export_dir;
  std::uint64_t generated_unix_seconds = 0;
  bool preview = false;
  std::vector<FileReport> files;
};

// The whole document: two-space indents, LF line ends, ends with "}" and LF.
std::string report_text(const RecoveryReport& report);

// The text escaped for a JSON string, without the surrounding quotation marks:
// quotation mark, backslash, LF, CR and tab as two-character escapes, other
// characters below U+0020 and U+007F..U+009F as \u00xx, everything else unchanged.
// Bytes that are not valid UTF-8 are first replaced by U+FFFD.
std::string escape_json(std::string_view text);

// Appends 2·level blanks, "key": "value", a comma and LF.
void push_json_pair(std::string& out, std::size_t level, std::string_view key, std::string_view value);

// Appends 6 blanks, "key": "value" (null without a value), a comma when asked, and LF.
void push_json_nullable(std::string& out, std::string_view key, const std::optional<std::string>& value,
                        bool comma);

// Appends an inline list of quoted texts: [], or ["a", "b"].
void push_json_string_array(std::string& out, const std::vector<std::string>& items);

}  // namespace morvelan
