/*
 * Turns one source database file into a result: a failure, a preview, or a set of written export
 * files. recover_file_inner checks the extension, reads the file read-only into block memory (at
 * most kMaxReadBytes), and parses it. It then hands the parsed tables either to preview, which
 * only builds summaries and sample rows, or to export_file, which writes the files through
 * write_output. The source buffer is released before either runs. Each failure becomes a
 * FileFailure whose kind (Failed, Unsupported, Protected) tells the caller how to report it.
 */
#include "recover.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>

#include "export/json.hpp"
#include "fmp/pages.hpp"
#include "export/schema.hpp"
#include "export/xlsx.hpp"
#include "output.hpp"
#include "run_types.hpp"
#include "text.hpp"

namespace morvelan {

namespace {

// Reported with Kind::Unsupported when the parser stops with ParseError::Kind::Fp7.
constexpr std::string_view kFp7Message =
    "This is a genuine FileMaker 7+ file (.fp7/.fmp12 family). This release fully recovers the "
    "older .fp3/.fp5 (FileMaker Pro 3-6) family; .fp7 and .fmp12 decoding (which uses XOR "
    "obfuscation and SCSU-compressed text) is on the way and is reported honestly rather than "
    "half-recovered.";
// Reported with Kind::Protected when parsing finds neither field definitions nor records.
constexpr std::string_view kNothingReadableMessage =
    "No readable field definitions or records were found in this FileMaker file. It may be "
    "password-protected or encrypted, or too damaged to read; no password was tried and nothing "
    "was modified.";
constexpr std::string_view kCharacterSetNote =
    "Text is decoded from MacRoman (the original character set), so accented letters and symbols "
    "are preserved.";
constexpr std::string_view kReadOnlyNote =
    "Your original file was opened read-only and left exactly as it was.";
constexpr std::string_view kPreviewOnlyNote =
    "This was a look, not a recovery: no file has been written anywhere on your computer.";
// Joined around a verb by size_mismatch_note: "counted" in a preview, "recovered" in an export.
constexpr std::string_view kSizeMismatchLead =
    "The file's size does not match the block count its own index declares — it may be "
    "truncated or re-packed. What was readable is ";
constexpr std::string_view kSizeMismatchTail =
    " above; treat missing records as possible, not as proof they never existed.";
constexpr std::string_view kExportedNote =
    "Exported to CSV, XLSX (one sheet per table), and structured JSON, plus a human-readable "
    "SCHEMA.txt of the table/field layout. The JSON preserves each field's raw stored type record "
    "for audit; values are exported exactly as decoded.";
// The preview variant; kExportScopeLimitation below is the export variant of the same statement.
constexpr std::string_view kPreviewScopeLimitation =
    "Tables, field names and record values come across. Layouts, scripts, calculations, value "
    "lists, container (media) fields and relationships between tables are database behaviour and "
    "are not carried across.";
constexpr std::string_view kExportScopeLimitation =
    "This release recovers tables, field names/types, and record values to CSV, XLSX, and JSON. "
    "Layouts, scripts, calculations, value lists, container (media) fields, and inter-table "
    "relationships are database *behaviour* and are not carried across.";
constexpr std::string_view kExportValuesLimitation =
    "Field values are recovered as text; only fields whose type is positively verified as a "
    "number are written as numeric spreadsheet cells (and only when the value parses as a "
    "number). No date/time reformatting is applied — stored values are exported verbatim.";

// Counts over all tables of a parsed file.
struct Totals {
  std::size_t tables = 0;
  std::size_t fields = 0;
  std::size_t records = 0;
};

// Sums across tables; two tables with 3 and 4 columns and 10 and 5 records give {2, 7, 15}.
Totals totals_of(const std::vector<fmp::Table>& tables) {
  Totals totals{tables.size(), 0, 0};
  for (const auto& table : tables) {
    totals.fields += table.columns.size();
    totals.records += table.records.size();
  }
  return totals;
}

// A plain failure carries neither a family nor a creator.
FileFailure failed(std::string message) {
  return {FileFailure::Kind::Failed, std::nullopt, std::nullopt, std::move(message)};
}

// The tail must begin with its own space, since path_text supplies no separator.
std::string with_path(const std::filesystem::path& path, std::string_view sentence_tail) {
  return path_text(path) + std::string(sentence_tail);
}

// A source file's bytes: its first kMaxReadBytes at most. The buffer comes from
// the reader's block memory and is not zero-filled first, since read() fills it.
class SourceBytes {
 public:
  SourceBytes() = default;
  // The moved-from object keeps no block, so only one owner releases it.
  SourceBytes(SourceBytes&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        capacity_(std::exchange(other.capacity_, 0)),
        size_(std::exchange(other.size_, 0)) {}
  SourceBytes& operator=(SourceBytes&&) = delete;
  ~SourceBytes() { fmp::detail::release_block(data_, capacity_); }

  fmp::ByteView view() const { return {data_, size_}; }
  std::uint8_t* end() { return data_ + size_; }
  std::size_t room() const { return capacity_ - size_; }
  std::size_t size() const { return size_; }
  void grow_by(std::size_t count) { size_ += count; }

  // Makes room for at least one more byte, doubling the capacity up to `limit`.
  void reserve_more(std::size_t limit) {
    // Capacity starts at 64 KiB and then doubles: 0 becomes 65536, 65536 becomes 131072, and so
    // on, never above `limit`.
    const std::size_t capacity = std::min(limit, std::max<std::size_t>(capacity_ * 2, std::size_t{1} << 16));
    reserve(capacity);
  }

  // Only grows, never shrinks; the bytes held so far are copied into the new block before the old
  // one is released.
  void reserve(std::size_t capacity) {
    if (capacity <= capacity_) return;
    auto* data = static_cast<std::uint8_t*>(fmp::detail::allocate_block(capacity));
    std::copy_n(data_, size_, data);
    fmp::detail::release_block(data_, capacity_);
    data_ = data;
    capacity_ = capacity;
  }

 private:
  std::uint8_t* data_ = nullptr;
  std::size_t capacity_ = 0;
  std::size_t size_ = 0;
};

// Reads the file from its first byte, read-only; never blocks on a pipe or device.
Result<SourceBytes> read_source(const std::filesystem::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return RescueError::io(path, std::error_code(errno, std::system_category()));
  struct stat status {};
  // The reported size is only a starting capacity; 0 when fstat fails or reports none, and reading
  // continues until end of file either way.
  const std::size_t expected =
      ::fstat(fd, &status) == 0 && status.st_size > 0 ? static_cast<std::size_t>(status.st_size) : 0;
  SourceBytes bytes;
  // One byte more than the file holds, so that its end is seen without a second buffer.
  bytes.reserve(std::min(expected + 1, kMaxReadBytes));
  int error = 0;
  // A file longer than kMaxReadBytes is cut to its first kMaxReadBytes without error. Because the
  // loop ends at that size, reserve_more is never asked to grow past its limit while room() is 0.
  while (bytes.size() < kMaxReadBytes) {
    if (bytes.room() == 0) bytes.reserve_more(kMaxReadBytes);
    // For a 1000-byte file the buffer holds 1001 bytes; the first read fills 1000, and the next
    // read into the one spare byte returns 0 and ends the loop.
    const ssize_t got = ::read(fd, bytes.end(), bytes.room());
    if (got > 0) {
      bytes.grow_by(static_cast<std::size_t>(got));
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      error = errno;
      break;
    }
  }
  ::close(fd);
  // The descriptor is closed before the error is returned, so no path leaks it.
  if (error != 0) return RescueError::io(path, std::error_code(error, std::system_category()));
  return bytes;
}

// The file name without its last extension, or "recovered" when that is not valid UTF-8.
std::string stem_of(const std::filesystem::path& source) {
  const std::string name = source.filename().string();
  const std::size_t dot = name.rfind('.');
  // Unlike numbered_name, a leading dot is treated as an extension here; "Sales.backup.fp5" gives
  // "Sales.backup".
  std::string stem = dot == std::string::npos ? name : name.substr(0, dot);
  return is_valid_utf8(stem) ? stem : std::string("recovered");
}

FileFailure parse_failure(const std::filesystem::path& source, const fmp::ParseError& error) {
  switch (error.kind) {
    case fmp::ParseError::Kind::TooShort:
      return failed(with_path(source, " is too short to be a FileMaker database"));
    case fmp::ParseError::Kind::NoSignature:
      return failed(with_path(source, " does not carry the FileMaker signature"));
    case fmp::ParseError::Kind::Fp7:
      // The family is fixed here instead of taken from the error.
      return {FileFailure::Kind::Unsupported, fmp::Family::Fp7Fmp12, error.creator, std::string(kFp7Message)};
    case fmp::ParseError::Kind::NothingReadable:
      // Falls back to the Fp3Fp5 family when the parser reported none.
      return {FileFailure::Kind::Protected, error.family.value_or(fmp::Family::Fp3Fp5), error.creator,
              std::string(kNothingReadableMessage)};
  }
  // Reached only for a kind value outside the cases above.
  return failed(with_path(source, " does not carry the FileMaker signature"));
}

std::string family_note(fmp::Family family) {
  return "Genuine FileMaker container detected: " + std::string(fmp::family_label(family)) + " family.";
}

std::string creator_note(const std::string& creator) {
  return "File reports it was created by \"" + creator + "\".";
}

std::string size_mismatch_note(std::string_view verb) {
  return std::string(kSizeMismatchLead) + std::string(verb) + std::string(kSizeMismatchTail);
}

std::string count_sentence(std::string_view verb, const Totals& totals, std::string_view tail) {
  return std::string(verb) + " " + std::to_string(totals.tables) + " table(s), " +
         std::to_string(totals.fields) + " field definition(s), and " +
         std::to_string(totals.records) + " record(s)" + std::string(tail);
}

// The note for a table whose fields carry type codes other than text and number, if any.
// It names every such field in order, an empty name too.
std::optional<std::string> unknown_types_note(const fmp::Table& table) {
  std::string names;
  bool any = false;
  for (const auto& column : table.columns) {
    // Codes 1 and 2 are the text and number codes; columns A(1), B(5), C(2) and an unnamed one
    // with code 0 give "B, ".
    if (column.type_code == 1 || column.type_code == 2) continue;
    if (any) names += ", ";
    names += column.name;
    any = true;
  }
  if (!any) return std::nullopt;
  return "Field type(s) recovered by name but with an unrecognised type code: " + names + ".";
}

// Each table shows at most its first rows_wanted records. With rows_wanted 5 and tables of 3 and
// 10 records, 8 of 13 are shown. Nothing is written to disk, and the creator is moved out of
// `parsed`.
RecoveredFile preview(fmp::ParsedFile& parsed, std::size_t rows_wanted) {
  const Totals totals = totals_of(parsed.tables);
  RecoveredFile file;
  std::size_t rows_shown = 0;
  for (const auto& table : parsed.tables) {
    TableSummary summary;
    summary.name = table.name;
    summary.field_count = table.columns.size();
    summary.record_count = table.records.size();
    summary.columns = header_row(table.columns);
    const std::size_t shown = std::min(rows_wanted, table.records.size());
    for (std::size_t i = 0; i < shown; ++i) summary.sample_rows.push_back(record_row(table.columns, table.records[i]));
    rows_shown += shown;
    file.tables.push_back(std::move(summary));
  }
  file.integrity_notes = {family_note(parsed.family), count_sentence("Read", totals, " out of your file."),
                          std::string(kCharacterSetNote), std::string(kReadOnlyNote),
                          std::string(kPreviewOnlyNote)};
  if (parsed.creator) file.integrity_notes.push_back(creator_note(*parsed.creator));
  if (parsed.size_mismatch) file.integrity_notes.push_back(size_mismatch_note("counted"));
  file.limitations = {
      "This is a preview: " + std::to_string(rows_shown) + " of your " + std::to_string(totals.records) +
          " record(s) are shown here, and nothing has been saved to your computer. Running the full "
          "recovery writes every record to CSV, Excel (.xlsx) and JSON, with a SCHEMA.txt of the "
          "layout and a recovery report.",
      std::string(kPreviewScopeLimitation)};
  file.creator = std::move(parsed.creator);
  file.family = parsed.family;
  return file;
}

std::string csv_name(const std::string& stem, std::size_t table_number, std::size_t table_count) {
  // One table gives "Orders.csv"; several give "Orders.table1.csv", "Orders.table2.csv" and so on,
  // counted from 1.
  if (table_count == 1) return stem + ".csv";
  return stem + ".table" + std::to_string(table_number) + ".csv";
}

// Writes the export set in its fixed order; the first failed write ends the file.
FileOutcome export_file(fmp::ParsedFile& parsed, const std::string& stem,
                        const std::filesystem::path& export_dir) {
  const Totals totals = totals_of(parsed.tables);
  RecoveredFile file;
  for (std::size_t i = 0; i < parsed.tables.size(); ++i) {
    const fmp::Table& table = parsed.tables[i];
    // Every table gets a CSV, even one that exportable_tables drops later.
    auto written = write_output(export_dir / csv_name(stem, i + 1, parsed.tables.size()), [&](OutputStream& out) {
      write_csv_table(out, table);
      return std::error_code();
    });
    // Files already written by earlier steps stay on disk; only the rest of the set is skipped.
    if (!written) return failed(written.error().text());
    TableSummary summary;
    summary.name = table.name;
    summary.field_count = table.columns.size();
    summary.record_count = table.records.size();
    // The path actually used, which may be a numbered name when the wanted one was taken.
    summary.csv_path = std::move(*written);
    file.tables.push_back(std::move(summary));
  }

  std::vector<std::string> notes = {family_note(parsed.family), count_sentence("Recovered", totals, "."),
                                    std::string(kCharacterSetNote), std::string(kReadOnlyNote)};
  if (parsed.creator) notes.push_back(creator_note(*parsed.creator));
  if (parsed.size_mismatch) notes.push_back(size_mismatch_note("recovered"));
  for (const auto& table : parsed.tables) {
    if (auto note = unknown_types_note(table)) notes.push_back(std::move(*note));
  }
  notes.emplace_back(kExportedNote);

  // parsed.tables is moved from here on; the workbook, JSON and schema use only the filtered copy.
  const std::vector<fmp::Table> tables = exportable_tables(std::move(parsed.tables));
  const std::filesystem::path workbook_path = export_dir / (stem + ".xlsx");
  // With no sheet tables, no workbook is written and xlsx_path stays unset.
  if (!export_::xlsx::sheet_tables(tables).empty()) {
    auto written = write_output(workbook_path, [&](OutputStream& out) {
      // An error from write_workbook ends the write and is reported against the workbook path,
      // leaving no file.
      return export_::xlsx::write_workbook(out, tables);
    });
    if (!written) return failed(written.error().text());
    file.artifacts.xlsx_path = std::move(*written);
  }
  auto json = write_output(export_dir / (stem + ".json"), [&](OutputStream& out) {
    export_::json::write_document(out, tables);
    return std::error_code();
  });
  if (!json) return failed(json.error().text());
  file.artifacts.json_path = std::move(*json);
  // The schema report is built whole in memory and written through the byte overload, not produced
  // in pieces.
  auto schema = write_output(export_dir / (stem + ".SCHEMA.txt"), export_::schema::report(tables));
  if (!schema) return failed(schema.error().text());
  file.artifacts.schema_path = std::move(*schema);

  file.integrity_notes = std::move(notes);
  file.limitations = {std::string(kExportScopeLimitation), std::string(kExportValuesLimitation)};
  file.creator = std::move(parsed.creator);
  file.family = parsed.family;
  return file;
}

}  // namespace

FileOutcome recover_file_inner(const std::filesystem::path& source,
                               const std::filesystem::path& export_dir,
                               std::optional<std::size_t> preview_rows) {
  // The extension is checked before the file is opened or read at all.
  if (!has_fm_extension(source)) {
    return FileFailure{FileFailure::Kind::Unsupported, std::nullopt, std::nullopt,
                       with_path(source, " is not a FileMaker .fp3/.fp5/.fp7/.fmp12 file")};
  }
  // A placeholder that the parse result overwrites; it exists so `parsed` outlives the buffer's
  // scope.
  fmp::ParseOutcome parsed = fmp::ParseError{};
  {
    const auto bytes = read_source(source);  // released before the tables are used
    if (!bytes) return failed(bytes.error().text());
    parsed = fmp::parse(bytes->view());
  }
  if (const auto* error = std::get_if<fmp::ParseError>(&parsed)) return parse_failure(source, *error);
  auto& file = std::get<fmp::ParsedFile>(parsed);
  // Any preview_rows value, 0 included, means a preview: no sample rows are shown and no file is
  // written.
  if (preview_rows) return preview(file, *preview_rows);
  return export_file(file, stem_of(source), export_dir);
}

std::vector<fmp::Table> exportable_tables(std::vector<fmp::Table> tables) {
  // Drops only tables that have neither columns nor records; a table with either is kept.
  std::erase_if(tables, [](const fmp::Table& table) { return table.columns.empty() && table.records.empty(); });
  return tables;
}

}  // namespace morvelan
