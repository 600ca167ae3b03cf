// Tables whose values are marked as well-formed UTF-8, as the reader's are, are written
// without checking the values again: to exactly the bytes of the same tables unmarked.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "export/json.hpp"
#include "export/xlsx.hpp"

namespace morvelan::export_ {
namespace {

// Every character that some writer escapes, drops or checks, each at every position of a
// plain text longer than two words.
std::vector<std::string> valid_texts() {
  const std::vector<std::string> specials = {"&",      "<",      ">",      "\r",     "\t",       "\n",
                                             "\x01",   "\x7f",   "\"",     "\\",     "\u0085",   "\u009f",
                                             "\u00a0", "\u00e9", "\uFFFD", "\uFFFE", "\uFFFF",   "\U0001F600",
                                             "\u20ac", "1e300",  " 12 ",   ""};
  const std::string plain = "abcdefghijklmnopq";
  std::vector<std::string> texts;
  for (const std::string& special : specials) {
    for (std::size_t at = 0; at <= plain.size(); ++at) {
      texts.push_back(plain.substr(0, at) + special + plain.substr(at));
    }
    texts.push_back(special);
  }
  return texts;
}

fmp::Table table_of(const std::vector<std::string>& texts) {
  constexpr std::uint8_t kText = 1, kNumber = 2;
  fmp::Table table("Values", {{"Text", {}, 1, kText}, {"Number", {}, 2, kNumber}, {"Other", {}, 4, kText}});
  for (std::uint32_t r = 0; r < texts.size(); ++r) {
    table.add_record({r + 1, {{1, texts[r]}, {2, texts[(r + 7) % texts.size()]}, {4, texts[(r + 3) % texts.size()]}}});
  }
  return table;
}

TEST(KnownUtf8, MarkedTablesAreWrittenToTheSameBytes) {
  std::vector<fmp::Table> tables = {table_of(valid_texts())};
  const std::string workbook = xlsx::workbook(tables).bytes.value_or("");
  const std::string document = json::document(tables);

  tables[0].mark_values_utf8();
  ASSERT_TRUE(tables[0].values_are_utf8());
  EXPECT_EQ(xlsx::workbook(tables).bytes.value_or(""), workbook);
  EXPECT_EQ(json::document(tables), document);

  // A record added by hand is not known to be well-formed, and is repaired.
  tables[0].add_record({100000, {{1, "bad \xFF byte"}}});
  EXPECT_FALSE(tables[0].values_are_utf8());
  EXPECT_NE(json::document(tables).find("bad \uFFFD byte"), std::string::npos);
}

}  // namespace
}  // namespace morvelan::export_
