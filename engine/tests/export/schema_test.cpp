/*
 * Checks the plain-text schema report byte for byte: a fixed heading, the number of tables, one
 * block per table with its counts and field list, a relationships paragraph whose wording depends
 * on whether there is one table or several, and fixed notes. Table and field names are printed
 * raw, without escaping.
 */
#include "export/schema.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace morvelan::export_::schema {
namespace {

using fmp::Column;
using fmp::RecordSpec;
using fmp::Table;

Column column(std::uint32_t index, std::string name, std::uint8_t type_code) {
  return Column{std::move(name), {}, index, type_code};
}

// Only the count matters to the report; ids run from 1 and each record holds one value for field
// 1.
std::vector<RecordSpec> records(std::uint32_t count) {
  std::vector<RecordSpec> out;
  for (std::uint32_t id = 1; id <= count; ++id) out.push_back(RecordSpec{id, {{1, "v"}}});
  return out;
}

// The underline matches the title's length in characters, not bytes. The em dash is three bytes
// but counts as one character, as the last test checks.
constexpr const char* kHeading =
    "Morvelan \u2014 recovered database schema\n"
    "====================================\n"
    "\n";

constexpr const char* kNotes =
    "Notes:\n"
    "- Field types are reported only where positively decoded; 'unknown'\n"
    "means the value was recovered but its stored type was not verified,\n"
    "so it is exported exactly as stored (never reformatted).\n"
    "- Layouts, scripts, calculations, value lists, and container/media\n"
    "fields are database behaviour and are not carried across in this\n"
    "release.\n";

TEST(SchemaReport, SingleTableText) {
  const Table acme{"Table (Acme)", {column(1, "Name", 1), column(2, "Amount", 2)}, records(3)};
  // Each field line is "[index] name  (type)" with two blanks before the type; type code 1 reads
  // text and 2 reads number.
  const std::string expected = std::string(kHeading) +
                               "Tables recovered: 1\n"
                               "\n"
                               "Table 1: Table (Acme)\n"
                               "  fields: 2    records: 3\n"
                               "  field schema:\n"
                               "    [1] Name  (text)\n"
                               "    [2] Amount  (number)\n"
                               "\n"
                               "Inter-table relationships:\n"
                               "  This file decoded to a single table, so there are no inter-table\n"
                               "relationships to express.\n"
                               "\n" +
                               kNotes;
  EXPECT_EQ(report(std::vector<Table>{acme}), expected);
}

TEST(SchemaReport, SeveralTablesWithUnknownTypesMissingFieldsAndRawNames) {
  // Type codes 0 and 7 both read unknown. Index 5 is printed as stored despite the gap. The blanks
  // and quotes around a field name stay, and the newline in the table name is written raw.
  const Table odd{"Odd\nname", {column(1, "Photo", 0), column(2, "Blob", 7), column(5, " Spaced \"name\" ", 1)},
                  records(0)};
  // The empty name leaves "Table 2: " with a trailing blank, and a table with no columns gets a
  // placeholder line instead of field lines.
  const Table bare{"", {}, records(2)};
  const std::string expected = std::string(kHeading) +
                               "Tables recovered: 2\n"
                               "\n"
                               "Table 1: Odd\nname\n"
                               "  fields: 3    records: 0\n"
                               "  field schema:\n"
                               "    [1] Photo  (unknown)\n"
                               "    [2] Blob  (unknown)\n"
                               "    [5]  Spaced \"name\"   (text)\n"
                               "\n"
                               "Table 2: \n"
                               "  fields: 0    records: 2\n"
                               "  field schema:\n"
                               "    (no field definitions were recovered for this table)\n"
                               "\n"
                               "Inter-table relationships:\n"
                               "  Each table above is listed with its own field schema. This release\n"
                               "recovers the tables and their fields/records; the relationship graph\n"
                               "(which fields link which tables) is NOT yet decoded and is not\n"
                               "claimed here \u2014 treat the tables as independent until you match keys\n"
                               "yourself.\n"
                               "\n" +
                               kNotes;
  EXPECT_EQ(report(std::vector<Table>{odd, bare}), expected);
}

TEST(SchemaReport, UnderlineIsAsLongAsTheTitleInCharacters) {
  const std::string text = report(std::vector<Table>{Table{"T", {}, {}}});
  const std::size_t title_end = text.find('\n');
  const std::string title = text.substr(0, title_end);
  // Counts characters by skipping UTF-8 continuation bytes, those of the form 10xxxxxx.
  const auto characters = std::count_if(title.begin(), title.end(),
                                        [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; });
  EXPECT_EQ(text.substr(title_end + 1, static_cast<std::size_t>(characters) + 1),
            std::string(static_cast<std::size_t>(characters), '=') + "\n");
}

}  // namespace
}  // namespace morvelan::export_::schema
