#pragma once
// Export files reach the disk here: never over an existing entry, never half-written
// under their final name. Also the CSV encoding of table rows.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "fmp/table.hpp"
#include "output_stream.hpp"
#include "run_types.hpp"

namespace morvelan {

// Writes the bytes to a hidden temporary file beside `wanted`, then moves it into place
// under `wanted` or, when that name is taken, under the first free numbered name
// ("Orders (2).csv" … "Orders (9999).csv"). Missing parent folders are created.
// The move never replaces an existing entry, even one that appears meanwhile, and an
// existing file of the temporary name is left alone. The bytes are put on stable storage
// before the move and the folder's entries after it; a file that cannot be is not kept.
// Gives the path used, as formed.
Result<std::filesystem::path> write_output(const std::filesystem::path& wanted, std::string_view bytes);

// Produces a file's bytes into the stream it is given; an error it returns ends the write.
using Producer = std::function<std::error_code(OutputStream&)>;

// As above, with the bytes produced straight into the temporary file in pieces, so that
// a large file is never held whole in memory. The file reaches its final name only once
// every byte is written; a producer's error is reported against `wanted`, a failed write
// against the temporary file, and neither leaves a file behind.
Result<std::filesystem::path> write_output(const std::filesystem::path& wanted, const Producer& produce);

inline Result<std::filesystem::path> write_output(const std::filesystem::path& wanted, const fmp::Bytes& bytes) {
  return write_output(wanted, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// One row of texts, one per column.
using Row = std::vector<std::string>;

// Appends the row as one CSV row ending with CR LF; a field holding a comma, quotation
// mark, LF or CR is quoted with its quotation marks doubled, any other is written as is.
void write_csv_row(std::string& buffer, const Row& row);

// Appends the record's row (see record_row) as one CSV row, without copying its values.
void write_csv_record(std::string& buffer, const std::vector<fmp::Column>& columns, const fmp::Record& record);

// A table's CSV file: the header row, then the row of each record in record order.
void write_csv_table(OutputStream& out, const fmp::Table& table);

// The column names, in column order.
Row header_row(const std::vector<fmp::Column>& columns);

// The record's value for each column, in column order; empty where it holds none.
Row record_row(const std::vector<fmp::Column>& columns, const fmp::Record& record);

}  // namespace morvelan
