/*
 * Drives one run. list_input turns the input into an ordered list of files, and run checks the
 * report path against every one of them and creates the export folder. It then calls
 * recover_file_inner for each file, taking a fingerprint of the source just before and just after,
 * and converts each FileOutcome into a FileReport entry. The report is written only after all
 * files are handled. If what the report path names changes during any file's recovery, the run
 * stops before the report is written. Problems inside a file become entries, and only listing,
 * folder creation, report clashes and report writing end the run with a RescueError.
 */
#include "run.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>
#include <vector>

#include "fmp/parse.hpp"
#include "recover.hpp"
#include "report.hpp"
#include "text.hpp"

namespace morvelan {

namespace fs = std::filesystem;

namespace {

// These are fixed sentences put into failure entries by failure_report. Recovered entries take
// their notes and limitations from the recovery itself.
constexpr std::string_view kReadOnlyNote = "Your original file was opened read-only and left exactly as it was.";
constexpr std::string_view kNoBypassNote =
    "No password was tried and nothing was bypassed — recovery tools in this suite never crack protection.";
constexpr std::string_view kProtectedLimitation =
    "No readable field definitions or records were found: the file may be password-protected or encrypted, "
    "or too damaged to read. If you know a password, opening the file in FileMaker and removing the password "
    "first would let this tool try again.";
constexpr std::string_view kNoExportNote = "No export was written for this file.";
constexpr std::string_view kRejectedNote = "Malformed or hostile input was rejected without panic.";
constexpr std::string_view kOpenedReadOnlyNote = "Original source file was opened read-only.";
constexpr std::string_view kFailedLimitation = "No recovery attempted after validation failure.";

// Reads errno, so it must be called straight after the failing system call, before anything else
// can change errno.
std::error_code last_error() { return {errno, std::system_category()}; }

// The regular files directly inside the folder that carry a FileMaker extension, in byte order of their names.
Result<std::vector<fs::path>> list_folder(const fs::path& folder) {
  std::error_code error;
  fs::directory_iterator entries(folder, error);
  if (error) return RescueError::io(folder, error);
  std::vector<fs::path> listed;
  // increment reports a failure through error instead of throwing. That error is checked after the
  // loop, so a listing that breaks partway fails the whole run rather than giving a partial list.
  for (; entries != fs::directory_iterator(); entries.increment(error)) {
    const fs::path path = folder / entries->path().filename();
    std::error_code ignored;  // a broken link is simply not a regular file
    // fs::status follows links, so a symbolic link to a regular file with a matching extension is
    // listed as well.
    if (has_fm_extension(path) && fs::is_regular_file(fs::status(path, ignored))) listed.push_back(path);
  }
  if (error) return RescueError::io(folder, error);
  // Sorting makes the order of the run and of the report independent of the order in which the
  // directory returns its entries.
  std::stable_sort(listed.begin(), listed.end());
  return listed;
}

// The files of the run: the one regular file given, or the listing of the folder given.
Result<std::vector<fs::path>> list_input(const fs::path& input) {
  std::error_code error;
  const fs::file_status status = fs::status(input, error);
  if (error) return RescueError::io(input, error);
  // A folder is listed, and its list may be empty. A single regular file is taken whatever its
  // extension. Anything else, such as a device, is refused.
  if (fs::is_directory(status)) return list_folder(input);
  if (fs::is_regular_file(status)) return std::vector<fs::path>{input};
  return RescueError::message(path_text(input) + " is neither a file nor a directory");
}

// The device and inode of what the path names (links followed), when it exists.
std::optional<std::pair<dev_t, ino_t>> identity(const fs::path& path) {
  // ::stat follows links, so a link and its target give the same identity.
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return std::pair{status.st_dev, status.st_ino};
}

fs::path canonical_form(const fs::path& path) {
  std::error_code error;
  // weakly_canonical resolves the part of the path that exists. If even that fails, the absolute,
  // lexically normalised path is used instead, and any error from that fallback is ignored.
  fs::path canonical = fs::weakly_canonical(path, error);
  if (error) canonical = fs::absolute(path, error).lexically_normal();
  return canonical;
}

// True when both paths name one file: the same device and inode where both
// exist, else the same canonical path.
bool names_same_file(const fs::path& a, const fs::path& b) {
  // If exactly one of the two paths exists, they cannot name the same file. If neither exists,
  // comparing canonical forms still catches two spellings of one path, for example out/../r.json
  // and r.json.
  const auto id_a = identity(a);
  const auto id_b = identity(b);
  if (id_a && id_b) return *id_a == *id_b;
  if (id_a || id_b) return false;
  return canonical_form(a) == canonical_form(b);
}

// Checked before anything is read or written, so a clash with any input leaves the disk untouched.
std::optional<RescueError> refuse_report_over_input(const fs::path& report, const std::vector<fs::path>& inputs) {
  for (const auto& input : inputs) {
    if (names_same_file(report, input)) {
      return RescueError::message("The report would overwrite the input file " + path_text(input) +
                                  "; nothing was read or written. Choose another report path.");
    }
  }
  return std::nullopt;
}

// An export file of this run has taken the report path: the safe writer never
// replaces an existing entry, so any change to what the report path names
// while a file is exported can only be a new export file.
std::optional<RescueError> refuse_report_over_export(const fs::path& report,
                                                     const std::optional<std::pair<dev_t, ino_t>>& before) {
  // A path that exists and is unchanged gives after == before, and a path that has vanished gives
  // no after. Neither case is refused. A refusal comes when something new appeared at the path
  // (before absent, after present) or when the path now names a different file.
  const auto after = identity(report);
  if (!after || after == before) return std::nullopt;
  return RescueError::message("The report would overwrite the export file " + path_text(report) +
                              " that this run has just written, so the report was not written. Choose another "
                              "report path.");
}

// Failed drops any creator and family the outcome carried, while Protected and Unsupported keep
// the family label when it is present. In every case the message becomes error. Unsupported also
// copies the message into limitations, and that copy happens before error moves the message out.
FileReport failure_report(FileFailure&& failure) {
  FileReport entry;
  entry.creator = std::move(failure.creator);
  switch (failure.kind) {
    case FileFailure::Kind::Protected:
      entry.status = FileStatus::Protected;
      entry.integrity_notes = {std::string(kReadOnlyNote), std::string(kNoBypassNote)};
      entry.limitations = {std::string(kProtectedLimitation)};
      break;
    case FileFailure::Kind::Unsupported:
      entry.status = FileStatus::Unsupported;
      entry.integrity_notes = {std::string(kNoExportNote), std::string(kReadOnlyNote)};
      entry.limitations = {failure.message};
      break;
    case FileFailure::Kind::Failed:
      entry.status = FileStatus::Failed;
      entry.creator.reset();
      entry.integrity_notes = {std::string(kRejectedNote), std::string(kOpenedReadOnlyNote)};
      entry.limitations = {std::string(kFailedLimitation)};
      break;
  }
  if (failure.family && failure.kind != FileFailure::Kind::Failed) {
    entry.family = std::string(fmp::family_label(*failure.family));
  }
  entry.error = std::move(failure.message);
  return entry;
}

// A recovered entry leaves error absent, which the report writes as null. source_path and
// source_modified are set by the caller.
FileReport recovered_report(RecoveredFile&& file) {
  FileReport entry;
  entry.status = FileStatus::Recovered;
  entry.family = std::string(fmp::family_label(file.family));
  entry.creator = std::move(file.creator);
  entry.tables = std::move(file.tables);
  entry.integrity_notes = std::move(file.integrity_notes);
  entry.limitations = std::move(file.limitations);
  entry.xlsx_path = std::move(file.artifacts.xlsx_path);
  entry.json_path = std::move(file.artifacts.json_path);
  entry.schema_path = std::move(file.artifacts.schema_path);
  return entry;
}

FileReport file_report(FileOutcome&& outcome) {
  if (auto* file = std::get_if<RecoveredFile>(&outcome)) return recovered_report(std::move(*file));
  // The recovered case has already returned, so std::get finds a FileFailure and does not throw.
  return failure_report(std::get<FileFailure>(std::move(outcome)));
}

std::uint64_t unix_seconds_now() {
  const auto since_epoch = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since_epoch).count();
  // A clock set before the epoch gives 0 instead of wrapping round to a huge unsigned value.
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// Writes every byte of the text to the open file; the first error.
std::error_code write_all(int fd, std::string_view text) {
  // write may accept fewer bytes than asked, so the rest is sent again. An interrupted call is
  // retried. A write that accepts zero bytes counts as an I/O error, so the loop cannot spin
  // forever.
  while (!text.empty()) {
    const ssize_t count = ::write(fd, text.data(), text.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return last_error();
    if (count == 0) return std::make_error_code(std::errc::io_error);
    text.remove_prefix(static_cast<std::size_t>(count));
  }
  return {};
}

// A regular file's bytes are put on stable storage; a pipe or device has nothing to keep.
std::error_code sync_when_regular(int fd) {
  struct stat status {};
  if (::fstat(fd, &status) != 0) return last_error();
  if (!S_ISREG(status.st_mode)) return {};
  // fsync is retried only when a signal interrupts it. Any other failure is returned.
  while (::fsync(fd) != 0) {
    if (errno != EINTR) return last_error();
  }
  return {};
}

// Writes the whole text to exactly the path, creating or replacing the file's contents.
// A pipe is written like any output: the run waits for a slow reader.
std::optional<RescueError> write_report_file(const fs::path& path, std::string_view text) {
  // O_TRUNC replaces an existing report's contents at this very path, and a link at the path is
  // followed. The mode 0666 is narrowed by the process umask.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0666);
  if (fd < 0) return RescueError::io(path, last_error());
  std::error_code error = write_all(fd, text);
  if (!error) error = sync_when_regular(fd);
  // The descriptor is closed on every path after a successful open. A close error is reported only
  // when nothing failed earlier, so the first failure is the one returned.
  if (::close(fd) != 0 && !error) error = last_error();
  if (error) return RescueError::io(path, error);
  return std::nullopt;
}

std::optional<RescueError> write_report(const fs::path& path, const RecoveryReport& report) {
  const fs::path folder = path.parent_path();
  std::error_code error;
  // The comma expression calls create_directories and then tests error, and a folder that already
  // exists is not an error. An empty parent means a bare file name, which is written in the
  // current directory.
  if (!folder.empty() && (fs::create_directories(folder, error), error)) return RescueError::io(folder, error);
  return write_report_file(path, report_text(report));
}

FileTime file_time(const struct statx_timestamp& time) {
  return {time.tv_sec, time.tv_nsec};
}

}  // namespace

// statx follows links. stx_mask says which times the file system filled in. A missing birth time
// stays absent rather than becoming zero, so the before and after fingerprints of one file compare
// alike.
std::optional<Fingerprint> file_fingerprint(const fs::path& path) {
  struct statx status {};
  if (::statx(AT_FDCWD, path.c_str(), AT_STATX_SYNC_AS_STAT, STATX_SIZE | STATX_MTIME | STATX_BTIME, &status) != 0) {
    return std::nullopt;
  }
  Fingerprint fingerprint;
  fingerprint.size = status.stx_size;
  if (status.stx_mask & STATX_MTIME) fingerprint.modified = file_time(status.stx_mtime);
  if (status.stx_mask & STATX_BTIME) fingerprint.created = file_time(status.stx_btime);
  return fingerprint;
}

// A missing fingerprint on either side counts as unmodified. For example, a source deleted during
// recovery has no after fingerprint and reports false.
bool source_modified(const std::optional<Fingerprint>& before, const std::optional<Fingerprint>& after) {
  return before && after && *before != *after;
}

Result<RunSummary> run(const Cli& cli) {
  auto listed = list_input(cli.input);
  if (!listed) return listed.error();
  if (auto refusal = refuse_report_over_input(cli.report, *listed)) return *refusal;

  std::error_code error;
  // A folder that already exists is fine, and the folder is created before any file is read.
  if (fs::create_directories(cli.export_dir, error), error) return RescueError::io(cli.export_dir, error);

  RecoveryReport report;
  report.input = cli.input;
  report.export_dir = cli.export_dir;
  // preview_rows of 0 also makes this a preview.
  report.preview = cli.preview_rows.has_value();
  RunSummary summary;
  for (const auto& source : *listed) {
    // The report's identity is taken again before each file, so only a change during that file's
    // recovery is blamed on its export. A refusal ends the run and no report is written.
    const auto report_before = identity(cli.report);
    const auto before = file_fingerprint(source);
    FileOutcome outcome = recover_file_inner(source, cli.export_dir, cli.preview_rows);
    const auto after = file_fingerprint(source);
    if (auto refusal = refuse_report_over_export(cli.report, report_before)) return *refusal;

    FileReport entry = file_report(std::move(outcome));
    entry.source_path = source;
    entry.source_modified = source_modified(before, after);
    summary.count(entry.status);
    report.files.push_back(std::move(entry));
  }
  // The time is taken after every file is handled, so it marks the end of recovery rather than its
  // start.
  report.generated_unix_seconds = unix_seconds_now();

  if (auto failure = write_report(cli.report, report)) return *failure;
  return summary;
}

}  // namespace morvelan
