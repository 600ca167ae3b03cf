#pragma once
// One input file from start to finish: what it is, and its preview or its export set.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "fmp/parse.hpp"
#include "fmp/table.hpp"
#include "report.hpp"

namespace morvelan::export_ {

// The per-file export files actually written, under their final names; all absent in a preview.
struct ExportArtifacts {
  std::optional<std::filesystem::path> xlsx_path;
  std::optional<std::filesystem::path> json_path;
  std::optional<std::filesystem::path> schema_path;
};

}  // namespace morvelan::export_

namespace morvelan {

// A file whose tables were read (and, in an export, written).
struct RecoveredFile {
  std::vector<TableSummary> tables;
  std::vector<std::string> integrity_notes;
  std::vector<std::string> limitations;
  std::optional<std::string> creator;
  export_::ExportArtifacts artifacts;
  fmp::Family family = fmp::Family::Fp3Fp5;
};

// A file whose tables were not read, and why.
struct FileFailure {
  enum class Kind { Protected, Unsupported, Failed };

  Kind kind = Kind::Failed;
  std::optional<fmp::Family> family;   // always present for Protected, never for Failed
  std::optional<std::string> creator;  // never for Failed
  std::string message;                 // one complete sentence
};

using FileOutcome = std::variant<RecoveredFile, FileFailure>;

// Reads one listed file (at most its first 256 MiB, opened read-only) and, with
// `preview_rows`, summarises its tables; without, writes its CSV files, workbook,
// JSON document and SCHEMA.txt into `export_dir`. Never fails: every problem of
// the file is its FileFailure.
FileOutcome recover_file_inner(const std::filesystem::path& source,
                               const std::filesystem::path& export_dir,
                               std::optional<std::size_t> preview_rows);

// The tables that hold at least one column or one record, in order.
std::vector<fmp::Table> exportable_tables(std::vector<fmp::Table> tables);

// How many bytes of a file are read at most: 256 MiB.
inline constexpr std::size_t kMaxReadBytes = std::size_t{1} << 28;

}  // namespace morvelan
