/*
 * Checks the JSON export on three levels: escape() against exact cases and against specials placed
 * at every position, document() against a byte-exact layout, and document() over hostile names and
 * values read back by Python. The round-trip test builds tables from hostile_texts(), writes
 * document() to a temporary file, runs kParseBack on it and compares the printout with
 * expected_dump() computed from the same tables in C++. Both sides print texts as the hex of their
 * UTF-8 bytes with a ';' terminator, so any lost, added or changed byte shows as a mismatch.
 */
#include "export/json.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace morvelan::export_::json {
namespace {

using fmp::Bytes;
using fmp::Column;
using fmp::Record;
using fmp::RecordSpec;
using fmp::Table;
using morvelan::testing::special_at_every_position;

// Arguments are reordered into the member order the Column aggregate takes: name, type record,
// index, type code.
Column column(std::uint32_t index, std::string name, std::uint8_t type_code, Bytes type_record) {
  return Column{std::move(name), std::move(type_record), index, type_code};
}

TEST(JsonEscape, FollowsTheOneEscapingRule) {
  struct Case {
    std::string text;
    std::string escaped;
  };
  const std::vector<Case> cases = {
      {"", ""},
      {"plain text", "plain text"},
      {"say \"hi\"", "say \\\"hi\\\""},
      {"C:\\dir", "C:\\\\dir"},
      {"a\nb\rc\td", "a\\nb\\rc\\td"},
      {"\r\n", "\\r\\n"},
      {std::string("\0", 1), "\\u0000"},
      {"\x01\x08\x0b\x0c\x1f", "\\u0001\\u0008\\u000b\\u000c\\u001f"},
      {"\x7f", "\\u007f"},
      {"\u0080\u0085\u009f", "\\u0080\\u0085\\u009f"},
      {"\u00a0\u00e9 caf\u00e9", "\u00a0\u00e9 caf\u00e9"},
      {"a/b", "a/b"},
      {"\u2028\u2029\U0001F600", "\u2028\u2029\U0001F600"},
      // Not UTF-8: each bad sequence becomes U+FFFD, never a raw byte.
      {"x\xffy", "x\uFFFDy"},
      {"\xc2", "\uFFFD"},
      {"\xc2\x22", "\uFFFD\\\""},
  };
  for (const Case& c : cases) EXPECT_EQ(escape(c.text), c.escaped) << c.text;
}

TEST(JsonEscape, FindsWhatToEscapeAtAnyPosition) {
  // é shows a multi-byte character kept whole and 0xFF a bad byte repaired, wherever each sits in
  // the text.
  const std::vector<std::pair<std::string, std::string>> specials = {
      {"\"", "\\\""}, {"\\", "\\\\"}, {"\n", "\\n"}, {std::string("\0", 1), "\\u0000"},
      {"\x1f", "\\u001f"}, {"\x7f", "\\u007f"}, {"\u0085", "\\u0085"}, {"\u00e9", "\u00e9"},
      {"\xff", "\uFFFD"}};
  for (const auto& [special, escaped] : specials) {
    // Each pair from special_at_every_position is an input text and what escape() must return for
    // it.
    for (const auto& [text, expected] : special_at_every_position(special, escaped)) {
      EXPECT_EQ(escape(text), expected) << text;
    }
  }
}

TEST(JsonDocument, EmptyListOfTablesGivesFourLines) {
  // Even with no tables the array opens and closes on lines of their own, unlike an empty fields
  // or records array inside a table, which is written as [].
  EXPECT_EQ(document({}), "{\n  \"tables\": [\n  ]\n}\n");
}

TEST(JsonDocument, LayoutIsFixedToTheByte) {
  // Type codes 1, 2 and 0 give "text", "number" and "unknown". Value 3 has no column and is left
  // out, which makes the third record {}, while the second keeps its empty value. Both columns
  // named "Name" are written as keys, in column order.
  Table people{"People",
               {column(1, "Name", 1, {0x00, 0x01}), column(2, "Amount", 2, {0x00, 0x02}),
                column(4, "Photo", 0, {}), column(5, "Name", 1, {0x0a, 0xff})},
               {RecordSpec{1, {{1, "Ann\nLee"}, {2, "12.50"}, {3, "orphan"}, {5, "A\x01"}}},
                RecordSpec{2, {{2, ""}}},
                RecordSpec{3, {{3, "only an orphan"}}}}};
  // A table without columns writes "fields": [] and still lists one {} per record; one without
  // records writes "records": [].
  Table loose{"Loose", {}, {RecordSpec{7, {{1, "x"}}}, RecordSpec{8, {{2, "y"}}}}};
  Table empty{"Empty", {column(1, "Only", 1, {0x01})}, {}};

  const std::string expected =
      "{\n"
      "  \"tables\": [\n"
      "    {\n"
      "      \"name\": \"People\",\n"
      "      \"field_count\": 4,\n"
      "      \"record_count\": 3,\n"
      "      \"fields\": [\n"
      "        {\"index\": 1, \"name\": \"Name\", \"type\": \"text\", \"type_record_hex\": \"0001\"},\n"
      "        {\"index\": 2, \"name\": \"Amount\", \"type\": \"number\", \"type_record_hex\": \"0002\"},\n"
      "        {\"index\": 4, \"name\": \"Photo\", \"type\": \"unknown\", \"type_record_hex\": \"\"},\n"
      "        {\"index\": 5, \"name\": \"Name\", \"type\": \"text\", \"type_record_hex\": \"0aff\"}\n"
      "      ],\n"
      "      \"records\": [\n"
      "        {\"Name\": \"Ann\\nLee\", \"Amount\": \"12.50\", \"Name\": \"A\\u0001\"},\n"
      "        {\"Amount\": \"\"},\n"
      "        {}\n"
      "      ]\n"
      "    },\n"
      "    {\n"
      "      \"name\": \"Loose\",\n"
      "      \"field_count\": 0,\n"
      "      \"record_count\": 2,\n"
      "      \"fields\": [],\n"
      "      \"records\": [\n"
      "        {},\n"
      "        {}\n"
      "      ]\n"
      "    },\n"
      "    {\n"
      "      \"name\": \"Empty\",\n"
      "      \"field_count\": 1,\n"
      "      \"record_count\": 0,\n"
      "      \"fields\": [\n"
      "        {\"index\": 1, \"name\": \"Only\", \"type\": \"text\", \"type_record_hex\": \"01\"}\n"
      "      ],\n"
      "      \"records\": []\n"
      "    }\n"
      "  ]\n"
      "}\n";
  EXPECT_EQ(document(std::vector<Table>{people, loose, empty}), expected);
}

// Texts no escaping may lose: every control character, the C1 range and its
// neighbours, quotes, backslashes, line breaks and characters beyond the BMP.
std::vector<std::string> hostile_texts() {
  std::string controls;
  for (char c = 0; c < 0x20; ++c) controls += c;
  std::string c1;
  // DEL as one byte, then U+0080 to U+00A0 as two UTF-8 bytes each; for example 0x85 gives 0xC2
  // 0x85.
  for (unsigned code = 0x7F; code <= 0xA0; ++code) {
    if (code < 0x80) {
      c1 += static_cast<char>(code);
    } else {
      c1 += static_cast<char>(0xC0 | (code >> 6));
      c1 += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  // Among the eight texts are the empty text, a mid-text byte order mark, a text that is itself
  // JSON and a number that must stay a string.
  return {controls,
          c1,
          "",
          "\"quoted\" \\back\\slash\\ \\\" \\u0041 /solidus",
          "line one\r\nline two\nline three\r",
          "Caf\u00e9 \u2014 Z\u00fcrich \u65e5\u672c \U0001F600 \u2028\u2029 \uFEFF",
          "{\"looks\": [\"like\", \"json\"]}, ",
          "12.50"};
}

// Emits two lowercase digits per element, high nibble first, after a cast to an unsigned byte so
// char strings and byte vectors both work; 0x0A 0xFF gives "0aff".
template <typename ByteRange>
std::string lower_hex(const ByteRange& bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  for (auto c : bytes) {
    const auto byte = static_cast<std::uint8_t>(c);
    out += digits[byte >> 4];
    out += digits[byte & 0xF];
  }
  return out;
}

// The ';' keeps an empty text visible and matches the h() lambda in kParseBack.
std::string hex(std::string_view text) { return lower_hex(text) + ";"; }

// What the parse-back script prints: every table, field and record member,
// texts as UTF-8 in hexadecimal so that nothing is lost on the way back.
std::string expected_dump(const std::vector<Table>& tables) {
  std::string out;
  for (const Table& table : tables) {
    out += "T " + hex(table.name) + " " + std::to_string(table.columns.size()) + " " +
           std::to_string(table.records.size()) + "\n";
    for (const Column& c : table.columns) {
      // The type record is hexed twice: once into the text the document carries as
      // type_record_hex, then through hex() like every printed string.
      out += "F " + std::to_string(c.index) + " " + hex(c.name) + " " + hex(fmp::type_word(c.type_code)) +
             " " + hex(lower_hex(c.type_record)) + "\n";
    }
    // Members follow column order and include only columns that have a value, so values without a
    // column are left out, as document() leaves them out.
    for (const Record& record : table.records) {
      out += "R";
      for (const Column& c : table.columns) {
        if (const auto value = fmp::find_value(record, c.index)) {
          out += " " + hex(c.name) + "=" + hex(std::string(*value));
        }
      }
      out += "\n";
    }
  }
  return out;
}

// newline='' keeps any CR untranslated, so the assertion on raw CR is meaningful.
// object_pairs_hook keeps each object as a list of pairs, preserving key order and duplicate keys.
constexpr const char* kParseBack = R"(
import json, sys
text = open(sys.argv[1], encoding='utf-8', newline='').read()
assert not text.startswith('\ufeff') and '\r' not in text and text.endswith('}\n')
for line in text.split('\n'):
    assert line == line.rstrip(' '), repr(line)
doc = json.loads(text, object_pairs_hook=lambda pairs: pairs)
h = lambda s: s.encode('utf-8').hex() + ';'
assert [k for k, _ in doc] == ['tables']
for table in doc[0][1]:
    t = dict(table)
    assert [k for k, _ in table] == ['name', 'field_count', 'record_count', 'fields', 'records']
    print('T', h(t['name']), t['field_count'], t['record_count'])
    for f in t['fields']:
        f = dict(f)
        print('F', f['index'], h(f['name']), h(f['type']), h(f['type_record_hex']))
    for r in t['records']:
        print('R' + ''.join(' ' + h(k) + '=' + h(v) for k, v in r))
)";

TEST(JsonDocument, HostileNamesAndValuesParseBackUnchanged) {
  const std::vector<std::string> texts = hostile_texts();
  std::vector<Table> tables;
  // Column names rotate through all eight texts starting at t, so each text is a table name and a
  // column name in every table. Column i+1 gets type code i % 4 and i bytes of 0xF0 + i, so column
  // 1 has an empty type record.
  for (std::size_t t = 0; t < texts.size(); ++t) {
    Table table{texts[t], {}, {}};
    for (std::uint32_t i = 0; i < texts.size(); ++i) {
      table.columns.push_back(column(i + 1, texts[(t + i) % texts.size()], static_cast<std::uint8_t>(i % 4),
                                     Bytes(i, static_cast<std::uint8_t>(0xF0 + i))));
    }
    for (std::uint32_t r = 0; r < texts.size(); ++r) {
      RecordSpec record{r + 1, {}};
      // For r = 0, column 1 is skipped and column 2 gets texts[2], the empty text.
      for (std::uint32_t i = 0; i < texts.size(); ++i) {
        if ((i + r) % 3 != 0) record.values.push_back({i + 1, texts[(r + 2 * i) % texts.size()]});
      }
      table.add_record(record);
    }
    tables.push_back(table);
  }

  const std::string text = document(tables);
  // One line per field and record object, plus the fixed lines around them.
  std::size_t lines = 4;
  // Each table has nine fixed lines: its braces, name, two counts, and the opening and closing
  // lines of fields and records. Every table here has eight columns and eight records, so the
  // total is 4 + 8 × 25 = 204, and a raw newline in any text would add to it.
  for (const Table& table : tables) lines += 9 + table.columns.size() + table.records.size();
  EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), lines);

  morvelan::testing::TempDir dir;
  morvelan::testing::write_file(dir / "doc.json", text);
  const auto parsed = morvelan::testing::run_python(kParseBack, {(dir / "doc.json").string()});
  ASSERT_EQ(parsed.exit_code, 0) << parsed.output;
  EXPECT_EQ(parsed.output, expected_dump(tables));
}

}  // namespace
}  // namespace morvelan::export_::json
