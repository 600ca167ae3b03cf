#pragma once
// The engine's run options, run results and its one error type.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <variant>

namespace morvelan {

// The options of one run.
struct Cli {
  std::optional<std::size_t> preview_rows;  // present: a preview (0 included); absent: an export
  std::filesystem::path input;              // one database file or a folder
  std::filesystem::path report;             // where the recovery report goes
  std::filesystem::path export_dir;         // created in every run, previews included
};

// One input file's outcome, in the order the report and the counts use.
enum class FileStatus { Recovered, Failed, Unsupported, Protected };

// "recovered", "failed", "unsupported" or "protected".
const char* status_word(FileStatus status);

// Counts of one run; the four status counts add up to `files`.
struct RunSummary {
  std::size_t files = 0;
  std::size_t recovered = 0;
  std::size_t failed = 0;
  std::size_t unsupported = 0;
  std::size_t protected_ = 0;  // "protected" is a keyword

  // Counts one more file with this status.
  void count(FileStatus status);
};

// The engine's one error type: an operating-system error on a path, or a finished sentence.
class RescueError {
 public:
  struct Io {
    std::filesystem::path path;
    std::error_code error;
  };
  struct Message {
    std::string sentence;
  };

  RescueError(Io io) : cause_(std::move(io)) {}
  RescueError(Message message) : cause_(std::move(message)) {}
  static RescueError io(std::filesystem::path path, std::error_code error) {
    return Io{std::move(path), error};
  }
  static RescueError message(std::string sentence) { return Message{std::move(sentence)}; }

  const std::variant<Io, Message>& cause() const { return cause_; }

  // For display: "path: system error text" for Io, the sentence unchanged for Message.
  std::string text() const;

 private:
  std::variant<Io, Message> cause_;
};

// The outcome of an engine operation that can fail: a value or a RescueError.
template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : outcome_(std::move(value)) {}
  Result(RescueError error) : outcome_(std::move(error)) {}

  bool ok() const { return std::holds_alternative<T>(outcome_); }
  explicit operator bool() const { return ok(); }

  // Only when ok().
  T& value() { return std::get<T>(outcome_); }
  const T& value() const { return std::get<T>(outcome_); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }

  // Only when !ok().
  const RescueError& error() const { return std::get<RescueError>(outcome_); }

 private:
  std::variant<T, RescueError> outcome_;
};

// True when the last path component's extension is fp3, fp5, fp7 or fmp12 in any ASCII case.
// A component whose only "." is its first character has no extension.
bool has_fm_extension(const std::filesystem::path& path);

// For an export run that recovered nothing: the sentence saying nothing was saved.
std::optional<std::string> refuse_an_export_that_wrote_nothing(const Cli& cli, const RunSummary& summary);

// For an export run that saved some but not all files: the note saying how many.
std::optional<std::string> partial_export_note(const Cli& cli, const RunSummary& summary);

}  // namespace morvelan
