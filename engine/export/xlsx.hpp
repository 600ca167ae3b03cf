#pragma once
// The spreadsheet workbook (.xlsx, SpreadsheetML Transitional): one sheet per
// table, a header row of field names, then one row per record. Every value is
// an inline string, except finite numbers in number fields, which become
// numeric cells. No styles, shared strings, formulas or document properties.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "fmp/table.hpp"
#include "output_stream.hpp"

namespace morvelan::export_::xlsx {

// What building a workbook gives. Exactly one of three outcomes:
//   bytes present   the complete .xlsx archive;
//   neither         no table has a column or a record: there is nothing to write;
//   error set       the archive would pass the ZIP format's limits (see
//                   zip::ZipWriter::add); write no file and report the error
//                   against the workbook's path, as a failed write of that file.
struct WorkbookResult {
  std::optional<std::string> bytes;
  std::error_code error;
};

// The workbook of the tables that hold at least one column or one record.
[[nodiscard]] WorkbookResult workbook(std::span<const fmp::Table> tables);

// The same workbook written to `out`, each worksheet passed on in pieces as it is
// made. Only for tables of which sheet_tables() keeps at least one. Gives the ZIP
// format's refusal, if any; `out` then holds an unfinished archive to discard.
[[nodiscard]] std::error_code write_workbook(OutputStream& out, std::span<const fmp::Table> tables);

// The tables that hold at least one column or one record, in order: one sheet each.
std::vector<const fmp::Table*> sheet_tables(std::span<const fmp::Table> tables);

// Text for XML character data: "&", "<" and ">" as entities, carriage return as
// "&#13;" (so that readers do not turn it into a line feed), tab and line feed
// kept, other characters below U+0020 and the non-characters U+FFFE and U+FFFF
// dropped, byte sequences that are not valid UTF-8 replaced by U+FFFD.
std::string xml_text(std::string_view text);

// Appends xml_text(text) to `out`.
void append_xml_text(std::string& out, std::string_view text);

// The name of sheet `sheet_number` (counted from 1) made from its table's name:
// * / : ? [ \ ] become "_"; tab, line feed and carriage return become a blank
// and other characters that XML cannot hold are dropped; the first 31
// characters are kept; Unicode white space is trimmed from both ends; when
// nothing is left the name is "Sheet" and the number. Not escaped.
std::string sheet_name(std::string_view table_name, std::size_t sheet_number);

// The names of the given sheets, made distinct the way spreadsheet programs
// compare them (letters without regard to case): a name already taken gets
// " (2)", " (3)", ... within the 31 characters, never a name another sheet has
// from its own table.
std::vector<std::string> sheet_names(std::span<const fmp::Table* const> sheets);

// The text of the numeric cell for a value of a number field: the value, with
// Unicode white space trimmed, must be a decimal number (optional sign, digits
// with at most one point, optional exponent) that is finite as a double. The
// result is the shortest decimal that reads back as the same double, written
// positionally without an exponent. Nothing when the value stays text.
std::optional<std::string> numeric_value(std::string_view value);

}  // namespace morvelan::export_::xlsx
