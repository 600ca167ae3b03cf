#pragma once
// The engine's one entry point: a whole run over one file or a folder of files.

#include <cstdint>
#include <filesystem>
#include <optional>

#include "run_types.hpp"

namespace morvelan {

// A point in time as the file system keeps it.
struct FileTime {
  std::int64_t seconds = 0;
  std::uint32_t nanoseconds = 0;

  bool operator==(const FileTime&) const = default;
};

// What a source file looked like at one moment; a time the system cannot give is absent.
struct Fingerprint {
  std::uint64_t size = 0;
  std::optional<FileTime> modified;
  std::optional<FileTime> created;

  bool operator==(const Fingerprint&) const = default;
};

// Size, modification time and creation time of the file (links followed), or
// nothing when its metadata cannot be read.
std::optional<Fingerprint> file_fingerprint(const std::filesystem::path& path);

// True when both fingerprints exist and differ in size or either time.
bool source_modified(const std::optional<Fingerprint>& before, const std::optional<Fingerprint>& after);

// Lists the input, creates the export folder, recovers every listed file in
// order, writes the recovery report and counts the outcomes. Fails only when the
// input, the export folder or the report cannot be used, or when the report
// would overwrite an input file or an export file of the same run.
Result<RunSummary> run(const Cli& cli);

}  // namespace morvelan
