/*
 * Checks the XLSX writer: the exact bytes of every archive part, which cells and sheets a workbook
 * holds, how values and names look to outside readers, and the helpers xml_text, sheet_name,
 * sheet_names and numeric_value. Archives are taken apart with entries_of(), which walks the local
 * ZIP headers, and part() picks one entry by name. expect_readers_find() writes an Expected spec
 * as hex words to a file, then has Python's zipfile and openpyxl, and then unzip, open the same
 * workbook. openpyxl must find exactly the listed sheet names and non-empty cells. The last test
 * checks that a workbook needing too many archive entries fails with an error and no bytes.
 */
#include "export/xlsx.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "test_support.hpp"

namespace morvelan::export_::xlsx {
namespace {

using fmp::Column;
using fmp::RecordSpec;
using fmp::Table;
using morvelan::testing::run_command;
using morvelan::testing::run_python;
using morvelan::testing::shell_quote;
using morvelan::testing::special_at_every_position;
using morvelan::testing::TempDir;
using morvelan::testing::write_file;
using ::testing::HasSubstr;
using ::testing::Not;

// kNumber columns have their values written as numbers where they parse; the code 7 used below
// gives text cells, as kText does.
constexpr std::uint8_t kText = 1;
constexpr std::uint8_t kNumber = 2;

Column column(std::uint32_t index, std::string name, std::uint8_t type_code = kText) {
  return Column{std::move(name), {}, index, type_code};
}

// Records a failure when the writer reports an error or gives no bytes, and then returns an empty
// string so later checks fail rather than throw.
std::string build(const std::vector<Table>& tables) {
  WorkbookResult result = workbook(tables);
  EXPECT_FALSE(result.error);
  EXPECT_TRUE(result.bytes.has_value());
  return result.bytes.value_or("");
}

// Reads width bytes at offset at as a little-endian number, most significant byte first in the
// loop; 0x34 0x12 with width 2 gives 0x1234.
std::uint32_t le(const std::string& bytes, std::size_t at, int width) {
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) value = value << 8 | static_cast<std::uint8_t>(bytes[at + i]);
  return value;
}

// The entries of a stored archive, read from its local headers in order.
std::vector<std::pair<std::string, std::string>> entries_of(const std::string& archive) {
  // Each local header is 30 bytes. The stored size is read at offset 18 and the 2-byte name length
  // at 26, and the data follows the name. The walk stops at the first bytes that are not a local
  // header signature, such as the central directory.
  std::vector<std::pair<std::string, std::string>> entries;
  std::size_t at = 0;
  while (archive.compare(at, 4, "PK\x03\x04") == 0) {
    const std::size_t size = le(archive, at + 18, 4);
    const std::size_t name_length = le(archive, at + 26, 2);
    entries.emplace_back(archive.substr(at + 30, name_length), archive.substr(at + 30 + name_length, size));
    at += 30 + name_length + size;
  }
  return entries;
}

// Returns the first entry with that name. When none matches, it records a non-fatal failure and
// returns an empty text.
std::string part(const std::string& archive, const std::string& name) {
  for (const auto& [entry, data] : entries_of(archive)) {
    if (entry == name) return data;
  }
  ADD_FAILURE() << "no part " << name;
  return {};
}

// Hex keeps arbitrary bytes, blanks and newlines included, to one word in the space-separated spec
// lines.
std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    out.push_back(kDigits[static_cast<std::uint8_t>(c) >> 4]);
    out.push_back(kDigits[static_cast<std::uint8_t>(c) & 15]);
  }
  return out;
}

// What a reader should find in a workbook: sheet names and every non-empty cell.
struct Expected {
  // Sheet names in workbook order, as openpyxl must report them.
  std::vector<std::string> sheets;
  // sheet position, cell reference, kind and the cell's text. Kinds: "n" a numeric
  // cell equal to the number; "s" a text cell equal to the text; "raw" a text cell
  // holding the stored bytes as XML can carry them (decoded with U+FFFD for bad
  // UTF-8, control characters but tab, LF and CR dropped, U+FFFE and U+FFFF dropped).
  struct Cell {
    std::size_t sheet;
    std::string ref;
    std::string kind;
    std::string text;
  };
  std::vector<Cell> cells;
};

// Opens the workbook with zipfile, openpyxl and unzip and compares what they read.
void expect_readers_find(const std::string& archive, const Expected& expected) {
  TempDir dir;
  write_file(dir / "book.xlsx", archive);
  std::string spec;
  // One "sheet <hex>" line per sheet name and one "cell <sheet> <ref> <kind> <hex>" line per
  // expected cell; the script decodes them back from hex.
  for (const std::string& name : expected.sheets) spec += "sheet " + hex(name) + "\n";
  for (const auto& cell : expected.cells) {
    spec += "cell " + std::to_string(cell.sheet) + " " + cell.ref + " " + cell.kind + " " + hex(cell.text) + "\n";
  }
  write_file(dir / "expected", spec);

  // zipfile checks every entry's CRC, and every entry must carry the same fixed timestamp.
  // Expected cells whose text ends up empty are dropped, and so are empty cells openpyxl reads, so
  // a blank header needs no entry. Every key found on either side is compared: numbers as floats,
  // text by exact value with data type "s".
  const auto python = run_python(R"(
import re, sys, zipfile, openpyxl
path, spec_path = sys.argv[1:3]
with zipfile.ZipFile(path) as z:
    assert z.testzip() is None
    assert all(i.date_time == (1980, 1, 1, 0, 0, 0) for i in z.infolist())

def as_xml_keeps(raw):
    text = raw.decode("utf-8", errors="replace")
    return re.sub("[\x00-\x08\x0b\x0c\x0e-\x1f\ufffe\uffff]", "", text)

names, cells = [], {}
for line in open(spec_path).read().splitlines():
    words = line.split(" ")
    if words[0] == "sheet":
        names.append(bytes.fromhex(words[1]).decode())
    else:
        sheet, ref, kind, raw = int(words[1]), words[2], words[3], bytes.fromhex(words[4])
        text = as_xml_keeps(raw) if kind == "raw" else raw.decode()
        if text != "":
            cells[(sheet, ref)] = ("s" if kind == "raw" else kind, text)

book = openpyxl.load_workbook(path)
problems = []
if book.sheetnames != names:
    problems.append(f"sheet names {book.sheetnames!r} != {names!r}")
found = {}
for s, sheet in enumerate(book.worksheets):
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is not None and cell.value != "":
                found[(s, cell.coordinate)] = (cell.data_type, cell.value)
for key in sorted(set(found) | set(cells)):
    want, got = cells.get(key), found.get(key)
    if want is None or got is None:
        problems.append(f"{key}: expected {want!r}, read {got!r}")
    elif want[0] == "n":
        if got[0] != "n" or float(got[1]) != float(want[1]):
            problems.append(f"{key}: expected number {want[1]}, read {got!r}")
    elif got != ("s", want[1]):
        problems.append(f"{key}: expected text {want[1]!r}, read {got!r}")
print("\n".join(problems) or "ok")
)",
                                 {(dir / "book.xlsx").string(), (dir / "expected").string()});
  // Any problem the script lists, or an exception it raises, makes the output differ from "ok\n".
  EXPECT_EQ(python.output, "ok\n");

  // unzip tests the archive as a second, independent reader; the path is shell-quoted.
  const auto unzip = run_command("unzip -t " + shell_quote((dir / "book.xlsx").string()));
  EXPECT_EQ(unzip.exit_code, 0) << unzip.output;
}

// ---- Exact text ---------------------------------------------------------------

constexpr std::string_view kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Five parts in this order: content types, package relationships, workbook, workbook relationships
// and one sheet per table.
TEST(Workbook, PartsAreWrittenExactly) {
  const Table people{"People", {column(1, "Name"), column(2, "Age", kNumber)}, {RecordSpec{1, {{1, "Ann"}, {2, "42"}}}}};
  const std::string archive = build({people});

  std::vector<std::string> names;
  for (const auto& [name, data] : entries_of(archive)) names.push_back(name);
  EXPECT_THAT(names, ::testing::ElementsAre("[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                            "xl/_rels/workbook.xml.rels", "xl/worksheets/sheet1.xml"));

  const std::string content_types = part(archive, "[Content_Types].xml");
  EXPECT_EQ(content_types,
            std::string(kDeclaration) +
                "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">\n"
                "<Default Extension=\"rels\" "
                "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>\n"
                "<Default Extension=\"xml\" ContentType=\"application/xml\"/>\n"
                "<Override PartName=\"/xl/workbook.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>\n"
                "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
                "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>\n"
                "</Types>");
  EXPECT_EQ(content_types.find("<Override PartName=\"/xl/worksheets"), 418u);

  const std::string package_rels = part(archive, "_rels/.rels");
  EXPECT_EQ(package_rels,
            std::string(kDeclaration) +
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
                "<Relationship Id=\"rId1\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
                "Target=\"xl/workbook.xml\"/>\n"
                "</Relationships>");
  EXPECT_EQ(package_rels.size(), 298u);

  const std::string workbook_xml = part(archive, "xl/workbook.xml");
  EXPECT_EQ(workbook_xml,
            std::string(kDeclaration) +
                "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">\n"
                "<sheets>\n"
                "<sheet name=\"People\" sheetId=\"1\" r:id=\"rId1\"/>\n"
                "</sheets>\n"
                "</workbook>");
  EXPECT_EQ(workbook_xml.find("<sheet "), 220u);

  const std::string workbook_rels = part(archive, "xl/_rels/workbook.xml.rels");
  EXPECT_EQ(workbook_rels,
            std::string(kDeclaration) +
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
                "<Relationship Id=\"rId1\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet\" "
                "Target=\"worksheets/sheet1.xml\"/>\n"
                "</Relationships>");
  // The offsets restate the lengths of the text before them: 141 is the 56-byte declaration plus
  // the 85-byte Relationships line.
  EXPECT_EQ(workbook_rels.find("<Relationship "), 141u);

  const std::string sheet = part(archive, "xl/worksheets/sheet1.xml");
  // Header cells come from column names as inline strings with xml:space="preserve". The number
  // column's value is a bare <v> with no t attribute.
  EXPECT_EQ(sheet,
            std::string(kDeclaration) +
                "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">\n"
                "<sheetData>\n"
                "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Name</t></is></c>"
                "<c r=\"B1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Age</t></is></c></row>\n"
                "<row r=\"2\"><c r=\"A2\" t=\"inlineStr\"><is><t xml:space=\"preserve\">Ann</t></is></c>"
                "<c r=\"B2\"><v>42</v></c></row>\n"
                "</sheetData>\n"
                "</worksheet>");
  // 146 is the 56-byte declaration plus the 78-byte worksheet line plus the 12-byte
  // "<sheetData>\n".
  EXPECT_EQ(sheet.find("<row "), 146u);

  EXPECT_EQ(build({people}), archive) << "output is byte-stable";
  expect_readers_find(archive, {{"People"}, {{0, "A1", "s", "Name"}, {0, "B1", "s", "Age"},
                                             {0, "A2", "s", "Ann"}, {0, "B2", "n", "42"}}});
}

// Columns with indices 3, 5 and 9 fill A, B and C by position, and record n goes to row n + 1.
TEST(Workbook, RowsSkipMissingAndEmptyValuesAndKeepEveryRecord) {
  const Table table{"T",
                    {column(3, "a"), column(5, ""), column(9, "c")},
                    {RecordSpec{1, {{3, "x"}, {9, "z"}}},
                     RecordSpec{2, {{5, ""}, {7, "not a column"}}},
                     RecordSpec{3, {{9, "<&>"}}}}};
  const std::string sheet = part(build({table}), "xl/worksheets/sheet1.xml");
  const auto text_cell = [](std::string ref, std::string text) {
    return "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" + text + "</t></is></c>";
  };
  // The empty column name still gets header cell B1. The empty value and value 7, which has no
  // column, give no cells, so record 2 leaves row 3 empty but present.
  EXPECT_THAT(sheet, HasSubstr("<row r=\"1\">" + text_cell("A1", "a") + text_cell("B1", "") + text_cell("C1", "c") +
                               "</row>\n<row r=\"2\">" + text_cell("A2", "x") + text_cell("C2", "z") +
                               "</row>\n<row r=\"3\"></row>\n<row r=\"4\">" + text_cell("C4", "&lt;&amp;&gt;") +
                               "</row>\n</sheetData>"));

  const Table header_only{"H", {column(1, "only")}, {}};
  // With no columns the sheet still has the header row and one row per record, all empty.
  const Table no_columns{"N", {}, {RecordSpec{1, {{1, "v"}}}, RecordSpec{2, {{1, "w"}}}}};
  const std::string archive = build({header_only, no_columns});
  EXPECT_THAT(part(archive, "xl/worksheets/sheet1.xml"), HasSubstr("<sheetData>\n<row r=\"1\">" +
                                                                   text_cell("A1", "only") + "</row>\n</sheetData>"));
  EXPECT_THAT(part(archive, "xl/worksheets/sheet2.xml"),
              HasSubstr("<sheetData>\n<row r=\"1\"></row>\n<row r=\"2\"></row>\n<row r=\"3\"></row>\n</sheetData>"));
}

TEST(Workbook, OnlyTablesWithColumnsOrRecordsBecomeSheets) {
  const Table first{"First", {column(1, "a")}, {}};
  const Table empty{"Empty", {}, {}};
  const Table third{"Third", {}, {RecordSpec{1, {{1, "v"}}}}};
  // A table becomes a sheet only if it has columns or records. "Empty" is skipped and "Third"
  // takes sheet2.xml, sheetId 2 and rId2, so numbering has no gap.
  const std::string archive = build({first, empty, third});

  // Four fixed parts plus two sheets.
  EXPECT_EQ(entries_of(archive).size(), 6u);
  EXPECT_THAT(part(archive, "[Content_Types].xml"), HasSubstr("sheet2.xml"));
  EXPECT_THAT(part(archive, "[Content_Types].xml"), Not(HasSubstr("sheet3")));
  EXPECT_THAT(part(archive, "xl/_rels/workbook.xml.rels"), Not(HasSubstr("rId3")));
  EXPECT_THAT(part(archive, "xl/workbook.xml"),
              HasSubstr("<sheet name=\"First\" sheetId=\"1\" r:id=\"rId1\"/>\n"
                        "<sheet name=\"Third\" sheetId=\"2\" r:id=\"rId2\"/>\n"));
  expect_readers_find(archive, {{"First", "Third"}, {{0, "A1", "s", "a"}}});

  // When no table qualifies, or there are no tables at all, the result has no bytes and no error.
  const WorkbookResult nothing = workbook(std::vector<Table>{empty, empty});
  EXPECT_FALSE(nothing.bytes.has_value());
  EXPECT_FALSE(nothing.error);
  EXPECT_FALSE(workbook({}).bytes.has_value());
}

// ---- Values as readers see them ---------------------------------------------------

TEST(Workbook, ReadersFindNumbersTextAndSheetNames) {
  struct Value {
    std::string stored;
    const char* kind;  // how the number column's cell reads back
    std::string reads;
  };
  // In the number column a value that parses becomes a numeric cell, and anything else stays text.
  // Blanks, no-break and ideographic spaces included, are trimmed, and 1e-400 underflows to 0.
  // 1,5, NaN, inf, hex and the overflowing 1e400 stay text. "\x1C5" also stays text, but the
  // reader sees "5" because XML drops the control character.
  const std::vector<Value> values = {
      {"12.50", "n", "12.5"},  {" 7 ", "n", "7"},          {"1e3", "n", "1000"},
      {"-0", "n", "0"},        {"1e-400", "n", "0"},       {"1e23", "n", "1e23"},
      {"0.1", "n", "0.1"},     {"\xC2\xA0-2.5e-3\xE3\x80\x80", "n", "-0.0025"},
      {"1,5", "s", "1,5"},     {"abc", "s", "abc"},        {"NaN", "s", "NaN"},
      {"inf", "s", "inf"},     {"1e400", "s", "1e400"},    {"   ", "s", "   "},
      {"\x1C" "5", "s", "5"},  {"0x10", "s", "0x10"},
  };
  // ":", "/" and "?" in the table name become "_" in the sheet name, and column type 7 writes "42"
  // as text, like the text column.
  Table mixed{"Sales: 2024/Q1?", {column(1, "Amount", kNumber), column(2, "Code", kText), column(3, "Other", 7)}, {}};
  Expected expected{{"Sales_ 2024_Q1_"}, {{0, "A1", "s", "Amount"}, {0, "B1", "s", "Code"}, {0, "C1", "s", "Other"}}};
  for (std::size_t k = 0; k < values.size(); ++k) {
    mixed.add_record({static_cast<std::uint32_t>(k + 1), {{1, values[k].stored}, {2, "42"}, {3, "42"}}});
    // Row 1 holds the headers, so record k + 1 lands on row k + 2.
    const std::string row = std::to_string(k + 2);
    expected.cells.push_back({0, "A" + row, values[k].kind, values[k].reads});
    expected.cells.push_back({0, "B" + row, "s", "42"});
    expected.cells.push_back({0, "C" + row, "s", "42"});
  }

  const Table text{"Text & \"quotes\" 'n' <tags>",
                   {column(1, "Value")},
                   {RecordSpec{1, {{1, "a < b & c > d"}}},
                    RecordSpec{2, {{1, "bell\x07gone, tab\tkept, lf\nkept"}}},
                    RecordSpec{3, {{1, "crlf\r\nand cr\rkept"}}},
                    RecordSpec{4, {{1, "  padded  "}}},
                    RecordSpec{5, {{1, "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 \xEF\xBF\xBF"}}},
                    RecordSpec{6, {{1, "bad \xFF\xC3 utf-8"}}}}};
  expected.sheets.push_back("Text & \"quotes\" 'n' <tags>");
  // The bell is dropped while tab, LF and CR survive. U+FFFF is dropped from the café line, and
  // the bad byte 0xFF and the truncated 0xC3 each read as one U+FFFD.
  const std::vector<std::pair<std::string, std::string>> text_cells = {
      {"A1", "Value"},
      {"A2", "a < b & c > d"},
      {"A3", "bellgone, tab\tkept, lf\nkept"},
      {"A4", "crlf\r\nand cr\rkept"},
      {"A5", "  padded  "},
      {"A6", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80 "},
      {"A7", "bad \xEF\xBF\xBD\xEF\xBF\xBD utf-8"}};
  for (const auto& [ref, reads] : text_cells) expected.cells.push_back({1, ref, "s", reads});

  const Table unnamed{"", {column(1, "x")}, {}};
  const Table same{"data", {column(1, "y")}, {}};
  const Table same_other_case{"DATA", {column(1, "z")}, {}};
  // The unnamed third table becomes "Sheet3" from its position. "DATA" clashes with "data"
  // regardless of case, so it is numbered.
  expected.sheets.insert(expected.sheets.end(), {"Sheet3", "data", "DATA (2)"});
  expected.cells.push_back({2, "A1", "s", "x"});
  expected.cells.push_back({3, "A1", "s", "y"});
  expected.cells.push_back({4, "A1", "s", "z"});

  const std::string archive = build({mixed, text, unnamed, same, same_other_case});
  expect_readers_find(archive, expected);

  // Attribute and text escaping as written.
  EXPECT_THAT(part(archive, "xl/workbook.xml"),
              HasSubstr("name=\"Text &amp; &quot;quotes&quot; 'n' &lt;tags&gt;\""));
  // Record 4, "-0", keeps its sign as stored. Record 6, 1e23, is written in full positional form:
  // 1 followed by 23 zeros.
  EXPECT_THAT(part(archive, "xl/worksheets/sheet1.xml"), HasSubstr("<c r=\"A5\"><v>-0</v></c>"));
  EXPECT_THAT(part(archive, "xl/worksheets/sheet1.xml"),
              HasSubstr("<c r=\"A7\"><v>100000000000000000000000</v></c>"));
}

TEST(Workbook, ColumnLettersRunInBijectiveBase26) {
  Table wide{"Wide", {}, {}};
  for (std::uint32_t i = 1; i <= 703; ++i) wide.columns.push_back(column(i, "c" + std::to_string(i)));
  Expected expected{{"Wide"}, {}};
  // Letters count from 1 with no zero digit: 26 is Z, 27 is AA, 702 is ZZ and 703 is AAA.
  const std::vector<std::pair<std::string, int>> letters = {{"A", 1},   {"Z", 26},   {"AA", 27}, {"AZ", 52},
                                                            {"BA", 53}, {"ZZ", 702}, {"AAA", 703}};
  const std::string archive = build({wide});
  for (const auto& [ref, position] : letters) {
    EXPECT_THAT(part(archive, "xl/worksheets/sheet1.xml"),
                HasSubstr("<c r=\"" + ref + "1\" t=\"inlineStr\"><is><t xml:space=\"preserve\">c" +
                          std::to_string(position) + "<"));
  }
  for (std::uint32_t i = 1; i <= 703; ++i) {
    std::string ref;
    // Prepends the letter for (n − 1) % 26 and continues with (n − 1) / 26. For 703 that gives A
    // with n = 27, then A with n = 1, then A, making AAA.
    for (std::uint32_t n = i; n > 0; n = (n - 1) / 26) ref.insert(ref.begin(), static_cast<char>('A' + (n - 1) % 26));
    expected.cells.push_back({0, ref + "1", "s", "c" + std::to_string(i)});
  }
  expect_readers_find(archive, expected);
}

// Arbitrary bytes in names and values, control characters and broken UTF-8
// included: every workbook must still be well-formed XML that readers open.
TEST(Workbook, ArbitraryTextAlwaysGivesAReadableWorkbook) {
  // The fixed seed makes every run build the same texts.
  std::mt19937 random(20240611);
  // Control characters, XML specials, U+FFFE and U+FFFF, an encoded surrogate, stray non-UTF-8
  // bytes, "]]>" and a literal "_x0041_" must all read back as the raw kind describes.
  const std::vector<std::string> pieces = {"\x01", "\x1F", "\t", "\n", "\r", "&", "<", ">", "\"", "'", " ",
                                           "\xC2\xA0", "\xC2\x85", "\xEF\xBF\xBE", "\xEF\xBF\xBF", "\xED\xA0\x80",
                                           "\xFF", "\xC3", "\xF0\x9F\x98\x80", "]]>", "*", "/", "[", "a", "9", ".",
                                           "e", "-", "_x0041_"};
  const auto random_text = [&](std::size_t max_pieces) {
    std::string text;
    // A text has from zero to max_pieces pieces, so empty names and values occur.
    for (std::size_t n = random() % (max_pieces + 1); n > 0; --n) text += pieces[random() % pieces.size()];
    return text;
  };

  std::vector<Table> tables;
  Expected expected;
  for (std::uint32_t t = 0; t < 6; ++t) {
    Table table{random_text(12), {}, {}};
    // Columns alternate between kText and type code 7, so no cell is numeric.
    for (std::uint32_t i = 1; i <= 4; ++i) table.columns.push_back(column(i, random_text(6), i % 2 ? kText : 7));
    for (std::uint32_t r = 1; r <= 30; ++r) {
      RecordSpec record{r, {}};
      std::vector<std::string> texts;
      for (std::uint32_t i = 1; i <= 4; ++i) texts.push_back(random_text(10));
      for (std::uint32_t i = 1; i <= 4; ++i) record.values.push_back({i, texts[i - 1]});
      table.add_record(record);
    }
    tables.push_back(table);
  }
  const std::string archive = build(tables);

  std::vector<const Table*> sheets;
  for (const Table& table : tables) sheets.push_back(&table);
  // The expected names come from sheet_names on the same tables, so this test checks that readers
  // see those names, not the naming rules.
  expected.sheets = sheet_names(sheets);
  for (std::size_t t = 0; t < tables.size(); ++t) {
    for (std::size_t c = 0; c < 4; ++c) {
      const std::string letter(1, static_cast<char>('A' + c));
      expected.cells.push_back({t, letter + "1", "raw", tables[t].columns[c].name});
      for (std::size_t r = 0; r < tables[t].records.size(); ++r) {
        const auto value = fmp::find_value(tables[t].records[r], static_cast<std::uint32_t>(c + 1));
        // Every record was given all four values, so find_value finds each one. The "raw" kind has
        // the script apply the cleanup XML forces before comparing.
        expected.cells.push_back({t, letter + std::to_string(r + 2), "raw", std::string(*value)});
      }
    }
  }
  expect_readers_find(archive, expected);
}

// ---- XML text -----------------------------------------------------------------------

TEST(XmlText, EscapesDropsAndRepairsAtAnyPosition) {
  // &, < and > become entities, and CR becomes &#13; because an XML parser turns a literal CR into
  // LF; tab and LF stay. NUL, other C0 controls, U+FFFE and U+FFFF are dropped, while U+FFFD and é
  // are kept. Each byte of an encoded surrogate, like a stray 0xFF, becomes its own U+FFFD.
  const std::vector<std::pair<std::string, std::string>> specials = {
      {"&", "&amp;"}, {"<", "&lt;"}, {">", "&gt;"}, {"\r", "&#13;"}, {"\t", "\t"}, {"\n", "\n"},
      {std::string("\0", 1), ""}, {"\x1f", ""}, {"\xEF\xBF\xBE", ""}, {"\xEF\xBF\xBF", ""},
      {"\xEF\xBF\xBD", "\xEF\xBF\xBD"}, {"\xC3\xA9", "\xC3\xA9"}, {"\xFF", "\xEF\xBF\xBD"},
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"}};
  for (const auto& [special, escaped] : specials) {
    for (const auto& [text, expected] : special_at_every_position(special, escaped)) {
      EXPECT_EQ(xml_text(text), expected) << text;
    }
  }
}

// ---- Sheet names --------------------------------------------------------------------

TEST(SheetName, FollowsTheNamingRules) {
  struct Case {
    std::string table_name;
    std::size_t sheet;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"Sales: 2024/Q1?", 1, "Sales_ 2024_Q1_"},
      {"***", 1, "___"},
      {"a[b]c\\d", 1, "a_b_c_d"},
      {std::string(40, 'x'), 1, std::string(31, 'x')},
      {std::string(30, 'x') + " tail", 1, std::string(30, 'x')},  // the 31st character is a blank
      {std::string(30, 'x') + "\xC3\xA9\xC3\xA9", 1, std::string(30, 'x') + "\xC3\xA9"},  // characters, not bytes
      {"   ", 1, "Sheet1"},
      {"", 2, "Sheet2"},
      {"\xC2\xA0\xE2\x80\x83Name\xE3\x80\x80", 1, "Name"},  // Unicode white space
      {"\x1C" "Name", 1, "Name"},                           // not white space, but not XML either
      {"\x01\x02", 3, "Sheet3"},
      {"two\tparts\nhere", 1, "two parts here"},
      {"Fish & \"Chips\"", 1, "Fish & \"Chips\""},
      {"bad\xFF", 1, "bad\xEF\xBF\xBD"},
  };
  for (const Case& c : cases) EXPECT_EQ(sheet_name(c.table_name, c.sheet), c.expected) << c.table_name;
}

TEST(SheetName, EqualNamesAreNumberedWithoutRegardToCase) {
  struct Case {
    std::vector<std::string> tables;
    std::vector<std::string> expected;
  };
  const std::string long_name(31, 'L');
  // A name clashing, ignoring case, with an earlier one gets " (n)" with the smallest free n from
  // 2 up, never a name a later table holds as its own. So the second "A" becomes "A (3)". Clashes
  // are found after sanitising, so "Q:1" and "Q/1" clash, and a 31-character name is cut to 27 so
  // " (2)" fits.
  const std::vector<Case> cases = {
      {{"Data", "data", "DATA"}, {"Data", "data (2)", "DATA (3)"}},
      {{"A", "A", "A (2)"}, {"A", "A (3)", "A (2)"}},  // a table's own name is never taken from it
      {{"", ""}, {"Sheet1", "Sheet2"}},
      {{"Sheet2", ""}, {"Sheet2", "Sheet2 (2)"}},
      {{"\xC3\x84rger", "\xC3\xA4rger"}, {"\xC3\x84rger", "\xC3\xA4rger (2)"}},  // Ärger, ärger
      {{long_name, long_name}, {long_name, std::string(27, 'L') + " (2)"}},
      {{"Q:1", "Q/1"}, {"Q_1", "Q_1 (2)"}},
  };
  for (const Case& c : cases) {
    std::vector<Table> tables;
    for (const std::string& name : c.tables) tables.push_back(Table{name, {column(1, "a")}, {}});
    const auto sheets = sheet_tables(tables);
    EXPECT_EQ(sheet_names(sheets), c.expected);
  }
}

// ---- Numbers -------------------------------------------------------------------------

TEST(NumericValue, ShortestPositionalFormOfFiniteDecimals) {
  const std::string zeros300(300, '0');
  // The result is the shortest positional decimal that reads back as the same double. A plus sign,
  // leading zeros and a bare point go, -0 keeps its sign, and underflow gives 0 or -0. Beyond 15
  // digits the text is first rounded to the nearest double: 9007199254740993, halfway between two
  // doubles, goes to the even one.
  const std::vector<std::pair<std::string, std::string>> numbers = {
      {"12.50", "12.5"},
      {" 7 ", "7"},
      {"1e3", "1000"},
      {"1e21", "1" + std::string(21, '0')},
      {"1e23", "1" + std::string(23, '0')},
      {"1e-7", "0.0000001"},
      {"007", "7"},
      {"-0", "-0"},
      {"+5", "5"},
      {"5.", "5"},
      {".5", "0.5"},
      {"-.5E+1", "-5"},
      {"0.1", "0.1"},
      {"123456789012345678", "123456789012345680"},
      {"9007199254740993", "9007199254740992"},  // ties to even
      {"1e-400", "0"},
      {"-1e-400", "-0"},
      {"0." + zeros300 + "1e-100", "0"},
      {"1" + zeros300 + "e-300", "1"},
      {"0e99999999999999999999", "0"},
      {"4.9e-324", "0." + std::string(323, '0') + "5"},
      {"1.7976931348623157e308", "17976931348623157" + std::string(292, '0')},
      {"\xC2\xA0" "7\xE2\x80\xAF", "7"},
      {"\xE1\x9A\x80\xE2\x80\xA8" "8\xE2\x81\x9F\xC2\x85", "8"},
      {"\t\v\f\r\n9 ", "9"},
      // Texts that look shortest already: up to 15 digits they are; beyond, they may not be.
      {"-0.0001", "-0.0001"},
      {"123456789012345", "123456789012345"},
      {"0.12345678901234", "0.12345678901234"},
      {"1234567890123456", "1234567890123456"},
      {"0.30000000000000004", "0.30000000000000004"},
      {"0.300000000000000044", "0.30000000000000004"},
      {"99999999999999999", "100000000000000000"},
  };
  for (const auto& [text, shortest] : numbers) EXPECT_EQ(numeric_value(text), shortest) << text;

  // No value for empty or blank text, separators, non-finite or overflowing values (1 with 300
  // zeros and e9 is 1e309), incomplete exponents, repeated signs or points, hex, currency or
  // percent signs, inner blanks, control or zero-width characters, digits from other scripts, or
  // bad bytes.
  const std::vector<std::string> not_numbers = {
      "",       "   ",     "\xC2\xA0", "1,5",     "abc",    "NaN",    "nan",       "inf",   "-Infinity",
      "1e400",  "-1e400",  "1" + zeros300 + "e9",  ".",      "-",      "1e",        "1e+",   "e5",
      "--5",    "+-5",     "5..",      "1.2.3",   "0x10",   "1_000",  "$5",        "5%",    "1 000",
      "\x1C" "5", "5\x1F", "\xE2\x80\x8B" "5",      "\xD9\xA1", "\xEF\xBC\x95",    "5\xFF",
  };
  for (const std::string& text : not_numbers) EXPECT_EQ(numeric_value(text), std::nullopt) << text;
}

// ---- Limits ------------------------------------------------------------------------------

TEST(Workbook, TooManySheetsForTheArchiveFailWithoutBytes) {
  // 4 fixed parts plus one per sheet: 65,532 sheets would need 65,536 entries.
  const std::vector<Table> tables(65'532, Table{"t", {}, {RecordSpec{1, {{1, "v"}}}}});
  // Every table holds a record, so each would become a sheet.
  const WorkbookResult result = workbook(tables);
  // The failure is reported as file_too_large, and no partial bytes are returned.
  EXPECT_EQ(result.error, std::make_error_code(std::errc::file_too_large));
  EXPECT_FALSE(result.bytes.has_value());
}

}  // namespace
}  // namespace morvelan::export_::xlsx
