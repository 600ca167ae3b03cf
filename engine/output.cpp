#include "output.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <utility>

#include "export/column_values.hpp"
#include "export/raw_text.hpp"
#include "text.hpp"

namespace morvelan {

namespace {

namespace fs = std::filesystem;

constexpr int kLastNumber = 9999;  // numbered names run from 2 to this

std::error_code last_error() { return {errno, std::generic_category()}; }

// A name is taken when its metadata can be read (links followed); a failed lookup counts as free.
bool name_taken(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The file name "stem (number).extension"; an extension that is not UTF-8 is dropped,
// and a stem that is not UTF-8 (or a missing file name) becomes "recovered".
std::string numbered_name(const std::string& name, int number) {
  const auto dot = name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot != 0;
  std::string stem = has_extension ? name.substr(0, dot) : name;
  if (name.empty() || !is_valid_utf8(stem)) stem = "recovered";
  std::string numbered = stem + " (" + std::to_string(number) + ")";
  if (has_extension) {
    const std::string extension = name.substr(dot + 1);
    if (is_valid_utf8(extension)) numbered += "." + extension;
  }
  return numbered;
}

// The wanted path (number 1) or its numbered form beside it (2 to kLastNumber).
class Candidates {
 public:
  explicit Candidates(const fs::path& wanted)
      : wanted_(wanted),
        folder_(wanted.has_parent_path() ? wanted.parent_path() : fs::path(".")),
        name_(wanted.filename().native()) {}

  fs::path at(int number) const {
    return number == 1 ? wanted_ : folder_ / numbered_name(name_, number);
  }

  const fs::path& folder() const { return folder_; }

  // The first free candidate from `number` on, if any.
  std::optional<int> first_free(int number) const {
    for (; number <= kLastNumber; ++number) {
      if (!name_taken(at(number))) return number;
    }
    return std::nullopt;
  }

 private:
  fs::path wanted_;
  fs::path folder_;
  std::string name_;
};

// The longest file name the folder's file system takes.
std::size_t name_limit(const fs::path& folder) {
  const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : std::size_t{NAME_MAX};
}

// Hidden temporary names beside the final path: ".Orders.csv.partial", then
// ".Orders.csv.2.partial" and on when an entry of that name already exists. A final
// name that is not UTF-8, or too long to take the extra bytes, gives way to "export".
fs::path temporary_path(const fs::path& final_path, int attempt, std::size_t limit) {
  std::string name = final_path.filename().native();
  const std::string suffix = attempt == 1 ? ".partial" : "." + std::to_string(attempt) + ".partial";
  if (name.empty() || !is_valid_utf8(name) || 1 + name.size() + suffix.size() > limit) name = "export";
  return final_path.parent_path() / ("." + name + suffix);
}

// Puts the file's bytes on stable storage; an error means they may never get there.
std::error_code sync_file(int descriptor) {
  while (::fsync(descriptor) != 0) {
    if (errno != EINTR) return last_error();
  }
  return {};
}

// Puts the folder's entries on stable storage, so that a file moved into it keeps its name.
std::error_code sync_folder(const fs::path& folder) {
  const int descriptor = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (descriptor < 0) return last_error();
  std::error_code error = sync_file(descriptor);
  ::close(descriptor);
  // Some file systems cannot sync a folder at all; their entries are then as safe as they get.
  if (error == std::errc::invalid_argument) return {};
  return error;
}

// The hidden file a write goes to first. It owns its descriptor and its path: on every
// way out, exceptions included, the descriptor is closed and the file removed, unless
// it has been moved to its final name.
class TemporaryFile {
 public:
  // Creates a new file beside the final path, never opening or replacing an existing entry.
  static Result<TemporaryFile> create(const fs::path& final_path) {
    const std::size_t limit = name_limit(final_path.parent_path());
    for (int attempt = 1;; ++attempt) {
      fs::path path = temporary_path(final_path, attempt, limit);
      const int descriptor = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (descriptor >= 0) return TemporaryFile(std::move(path), descriptor);
      if (errno != EEXIST || attempt == kLastNumber) return RescueError::io(path, last_error());
    }
  }

  TemporaryFile(TemporaryFile&& other) noexcept
      : path_(std::move(other.path_)), descriptor_(std::exchange(other.descriptor_, -1)),
        owned_(std::exchange(other.owned_, false)) {}
  TemporaryFile& operator=(TemporaryFile&&) = delete;
  ~TemporaryFile() {
    close();
    if (owned_) ::unlink(path_.c_str());
  }

  const fs::path& path() const { return path_; }

  // Produces the bytes into the file, puts them on stable storage and closes it: the
  // producer's error, if it returned one, and the first error of writing, syncing or closing.
  struct Outcome {
    std::error_code produced;
    std::error_code written;
  };
  Outcome produce(const Producer& producer) {
    Outcome outcome;
    {
      OutputStream stream(descriptor_);
      outcome.produced = producer(stream);
      outcome.written = stream.flush();
    }
    if (!outcome.written && !outcome.produced) outcome.written = sync_file(descriptor_);
    const std::error_code closed = close();
    if (!outcome.written) outcome.written = closed;
    return outcome;
  }

  // The file now lies under its final name: nothing is left to remove.
  void moved() { owned_ = false; }

 private:
  TemporaryFile(fs::path path, int descriptor) : path_(std::move(path)), descriptor_(descriptor) {}

  std::error_code close() {
    if (descriptor_ < 0) return {};
    const bool closed = ::close(std::exchange(descriptor_, -1)) == 0;
    return closed ? std::error_code() : last_error();
  }

  fs::path path_;
  int descriptor_ = -1;
  bool owned_ = true;
};

// Renames without ever replacing an existing entry: file_exists when the target is taken.
std::error_code move_without_replacing(const fs::path& from, const fs::path& to) {
#ifdef RENAME_NOREPLACE
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  if (errno != EINVAL && errno != ENOSYS) return last_error();
#endif
  // Where the file system has no refusing rename, a hard link refuses an existing target just as well.
  if (::link(from.c_str(), to.c_str()) != 0) return last_error();
  ::unlink(from.c_str());
  return {};
}

RescueError name_exhausted(const fs::path& wanted) {
  return RescueError::io(wanted, std::make_error_code(std::errc::file_exists));
}

}  // namespace

Result<fs::path> write_output(const fs::path& wanted, std::string_view bytes) {
  return write_output(wanted, [bytes](OutputStream& stream) {
    stream.write(bytes);
    return std::error_code();
  });
}

Result<fs::path> write_output(const fs::path& wanted, const Producer& produce) {
  if (wanted.has_parent_path()) {
    std::error_code error;
    fs::create_directories(wanted.parent_path(), error);
    if (error) return RescueError::io(wanted.parent_path(), error);
  }

  const Candidates candidates(wanted);
  std::optional<int> number = candidates.first_free(1);
  if (!number) return name_exhausted(wanted);

  auto temporary = TemporaryFile::create(candidates.at(*number));
  if (!temporary) return temporary.error();
  const TemporaryFile::Outcome outcome = temporary->produce(produce);
  if (outcome.written) return RescueError::io(temporary->path(), outcome.written);
  if (outcome.produced) return RescueError::io(wanted, outcome.produced);

  // A name can be taken between the test and the move; then the next free one is tried.
  while (true) {
    const fs::path final_path = candidates.at(*number);
    const std::error_code error = move_without_replacing(temporary->path(), final_path);
    if (!error) {
      temporary->moved();
      // A file whose name may be lost in a crash is not safely written: it is taken back.
      if (const std::error_code synced = sync_folder(candidates.folder())) {
        ::unlink(final_path.c_str());
        return RescueError::io(final_path, synced);
      }
      return final_path;
    }
    if (error != std::errc::file_exists) return RescueError::io(final_path, error);
    number = candidates.first_free(*number + 1);
    if (!number) return name_exhausted(wanted);
  }
}

namespace {

// The bytes that make a field quoted.
constexpr std::array<bool, 256> kCsvSpecial = [] {
  std::array<bool, 256> special{};
  special[','] = special['"'] = special['\n'] = special['\r'] = true;
  return special;
}();

// The bytes of kCsvSpecial in a word of eight bytes (see export_::find_attention).
[[gnu::always_inline]] inline std::uint64_t csv_word_marks(std::uint64_t word) {
  using namespace export_::detail;
  return any_equal(word, ',') | any_equal(word, '"') | any_equal(word, '\n') | any_equal(word, '\r');
}

// Writes the field at `at`, with room for 2 bytes per byte of text and 2 more (every
// byte a doubled quotation mark, and the quotes around), and gives its end.
char* put_csv_field(char* at, std::string_view field) {
  using export_::put;
  if (export_::find_attention<csv_word_marks>(field, 0, kCsvSpecial) == field.size()) return put(at, field);
  at = put(at, '"');
  for (std::size_t quote; (quote = field.find('"')) != std::string_view::npos; field.remove_prefix(quote + 1)) {
    at = put(put(at, field.substr(0, quote + 1)), '"');
  }
  return put(put(at, field), '"');
}

// Appends a row of `count` fields ending with CR LF; field(i) gives the text of field i,
// and the texts together take `text_size` bytes.
template <typename Field>
void append_csv_fields(std::string& buffer, std::size_t count, std::size_t text_size, Field field) {
  constexpr std::size_t kFieldFrame = 3;  // quotation marks around, a comma after
  char* at = export_::append_room(buffer, kFieldFrame * count + 2 * text_size + 2);
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) at = export_::put(at, ',');
    at = put_csv_field(at, field(i));
  }
  export_::end_at(buffer, export_::put(at, "\r\n"));
}

void append_csv_values(std::string& buffer, const export_::RowValues& values) {
  append_csv_fields(buffer, values.size(), values.text_size(),
                    [&](std::size_t i) { return values[i] != nullptr ? *values[i] : std::string_view(); });
}

}  // namespace

void write_csv_row(std::string& buffer, const Row& row) {
  std::size_t text_size = 0;
  for (const std::string& field : row) text_size += field.size();
  append_csv_fields(buffer, row.size(), text_size, [&](std::size_t i) { return std::string_view(row[i]); });
}

void write_csv_table(OutputStream& out, const fmp::Table& table) {
  write_csv_row(out.text(), header_row(table.columns));
  export_::RowValues values;
  for (const auto& record : table.records) {
    values.line_up(table.columns, record);
    append_csv_values(out.text(), values);
    out.pass_on_when_full();
  }
}

void write_csv_record(std::string& buffer, const std::vector<fmp::Column>& columns, const fmp::Record& record) {
  export_::RowValues values;
  values.line_up(columns, record);
  append_csv_values(buffer, values);
}

Row header_row(const std::vector<fmp::Column>& columns) {
  Row row;
  row.reserve(columns.size());
  for (const auto& column : columns) row.push_back(column.name);
  return row;
}

Row record_row(const std::vector<fmp::Column>& columns, const fmp::Record& record) {
  export_::RowValues values;
  values.line_up(columns, record);
  Row row;
  row.reserve(columns.size());
  for (std::size_t i = 0; i < values.size(); ++i) row.push_back(values[i] ? std::string(*values[i]) : std::string());
  return row;
}

}  // namespace morvelan
