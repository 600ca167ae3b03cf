// The export files written in pieces straight to disk hold exactly the bytes of
// the documents built whole in memory, over tables large enough to span many pieces.

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "export/json.hpp"
#include "export/xlsx.hpp"
#include "fmp/parse.hpp"
#include "fmp_writer.hpp"
#include "output.hpp"
#include "test_support.hpp"

namespace morvelan {
namespace {

using testing::read_file;
using testing::run_python;
using testing::TempDir;

// A table of a few thousand records whose values need every kind of escaping and
// number handling, read back through the reader as an export would.
std::vector<fmp::Table> large_tables() {
  fixtures::Database database;
  database.fields = {{1, "Name & <Title>", fixtures::text_type()},
                     {2, "Amount", fixtures::number_type()},
                     {3, "Note \"quoted\"", fixtures::text_type()}};
  const std::vector<std::string> amounts = {"12.50", " 7 ", "1e3", "-0", "0.1", "abc", "123456789012345",
                                            "1234567890123456", "0.30000000000000004", "007", ""};
  const std::vector<std::string> notes = {"plain", "a,b", "line\nbreak", "tab\there", "bell\x07", "Zoë & Søren",
                                          "say \"hi\"", "cr\rhere", "é<>", ""};
  for (std::uint32_t id = 1; id <= 6000; ++id) {
    fixtures::Row row{id, {{1, "Müller " + std::to_string(id)}, {2, amounts[id % amounts.size()]}}};
    if (id % 7 != 0) row.values.emplace_back(3, notes[id % notes.size()]);
    database.rows.push_back(row);
  }
  const fixtures::Bytes file = fixtures::write_database(database);
  auto parsed = fmp::parse(fmp::ByteView(file));
  return std::move(std::get<fmp::ParsedFile>(parsed).tables);
}

std::string written_file(const TempDir& dir, const std::string& name, const Producer& produce) {
  const auto written = write_output(dir / name, produce);
  EXPECT_TRUE(written.ok()) << (written.ok() ? "" : written.error().text());
  return written.ok() ? read_file(written.value()) : std::string();
}

TEST(StreamedExport, FilesHoldTheBytesOfTheDocumentsBuiltInMemory) {
  const std::vector<fmp::Table> tables = large_tables();
  ASSERT_EQ(tables.size(), 1u);
  ASSERT_EQ(tables[0].records.size(), 6000u);
  TempDir dir;

  const std::string workbook = written_file(dir, "t.xlsx", [&](OutputStream& out) {
    return export_::xlsx::write_workbook(out, tables);
  });
  EXPECT_GT(workbook.size(), 3 * OutputStream::kPieceSize);
  EXPECT_EQ(workbook, export_::xlsx::workbook(tables).bytes.value());
  // Every entry's CRC-32 and sizes, filled in after its data, check out with an outside reader.
  const auto check = run_python("import sys, zipfile\nprint(zipfile.ZipFile(sys.argv[1]).testzip())",
                                {(dir / "t.xlsx").string()});
  EXPECT_EQ(check.exit_code, 0);
  EXPECT_EQ(check.output, "None\n");

  const std::string json = written_file(dir, "t.json", [&](OutputStream& out) {
    export_::json::write_document(out, tables);
    return std::error_code();
  });
  EXPECT_GT(json.size(), OutputStream::kPieceSize);
  EXPECT_EQ(json, export_::json::document(tables));

  std::string csv;
  write_csv_row(csv, header_row(tables[0].columns));
  for (const auto& record : tables[0].records) write_csv_row(csv, record_row(tables[0].columns, record));
  EXPECT_EQ(written_file(dir, "t.csv", [&](OutputStream& out) {
              write_csv_table(out, tables[0]);
              return std::error_code();
            }),
            csv);
}

}  // namespace
}  // namespace morvelan
