/*
 * Checks record storage in Table and RecordList. Records built from FieldValue lists must read
 * back unchanged, and find_value must find exactly the stored fields. A copied table must keep its
 * values after the original is gone, and a list spread over many store chunks must hand out every
 * record in order. The last test builds tables from payloads whose decoded text is longer or
 * shorter than their raw bytes.
 */
#include "fmp/table.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fmp_writer.hpp"
#include "reader_test_support.hpp"

namespace morvelan::fmp {
namespace {

using ::testing::ElementsAreArray;

// Values that stress the packed form: field 0 and the largest field number,
// gaps of every varint width, empty texts and texts whose length needs a
// two- or three-byte head, and more values than one index stride.
std::vector<FieldValue> awkward_values(std::vector<std::string>& texts) {
  std::vector<std::uint32_t> fields = {0, 1, 2, 3, 130, 131, 20'000, 3'000'000};
  // The step is 1 + f % 3, starting at remainder 1, so the fields land only on remainders 0 and 1
  // mod 3 (3'000'100, 3'000'102, 3'000'103, 3'000'105 and so on).
  for (std::uint32_t f = 3'000'100; f < 3'000'150; f += 1 + f % 3) fields.push_back(f);
  // The largest uint32 goes last, keeping the fields ascending.
  fields.push_back(0xFFFFFFFF);
  texts.clear();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    // Multiples of 5 get empty text, other multiples of 7 get 70 + 40i bytes, and the rest get 3i.
    // So i = 7 gives 350, i = 14 gives 630 and i = 3 gives 9.
    const std::size_t length = i % 5 == 0 ? 0 : i % 7 == 0 ? 70 + 40 * i : i * 3;
    texts.push_back(std::string(length, static_cast<char>('a' + i % 26)));
  }
  // Index 9 becomes the longest text by far.
  texts[9] = std::string(20'000, 'z');
  std::vector<FieldValue> values;
  for (std::size_t i = 0; i < fields.size(); ++i) values.push_back({fields[i], texts[i]});
  return values;
}

TEST(Table, RecordsGiveBackTheirValuesInFieldOrder) {
  std::vector<std::string> texts;
  const std::vector<FieldValue> values = awkward_values(texts);
  ASSERT_GT(values.size(), 40u);
  // Record 3 has no values, checking that an empty list round-trips.
  const Table table("T", {}, {{1, values}, {2, {{5, "only"}}}, {3, {}}});

  ASSERT_EQ(table.records.size(), 3u);
  EXPECT_EQ(table.records[0].id, 1u);
  EXPECT_EQ(table.records[0].values.size(), values.size());
  EXPECT_THAT(table.records[0].values, ElementsAreArray(values));
  EXPECT_THAT(table.records[1].values, ElementsAreArray({FieldValue{5, "only"}}));
  EXPECT_TRUE(table.records[2].values.empty());
  EXPECT_TRUE(Record{}.values.empty());
  EXPECT_EQ(table.records[0].values, table.records[0].values);
  EXPECT_FALSE(table.records[0].values == table.records[1].values);
}

TEST(Table, FindValueFindsEveryFieldAndNothingBetween) {
  std::vector<std::string> texts;
  const std::vector<FieldValue> values = awkward_values(texts);
  const Table table("T", {}, {{1, values}});
  const Record& record = table.records[0];
  for (std::size_t i = 0; i < values.size(); ++i) {
    EXPECT_EQ(find_value(record, values[i].field), values[i].text) << "field " << values[i].field;
    // Probes the number just above each field unless it is the next stored field, so lookups
    // inside gaps must return nothing.
    const std::uint32_t above = values[i].field + 1;
    if (i + 1 < values.size() && above != values[i + 1].field) {
      EXPECT_FALSE(find_value(record, above)) << above;
    }
  }
  // 3'000'149 leaves remainder 2 mod 3, which the generator never lands on, so it is absent even
  // though it lies inside the run.
  EXPECT_FALSE(find_value(table.records[0], 3'000'149));
  const Table sparse("S", {}, {{1, {{4, "x"}}}});
  EXPECT_FALSE(find_value(sparse.records[0], 0));
  EXPECT_FALSE(find_value(sparse.records[0], 5));
  EXPECT_FALSE(find_value(Record{}, 4));
}

TEST(Table, CopiesKeepTheValuesAlive) {
  Table copy;
  {
    Table original("T", {}, {{1, {{1, "kept"}}}});
    // The copy must not depend on the original: records added to the original afterwards, and the
    // original's destruction, must leave the copy's values intact.
    copy = original;
    original.add_record({2, {{1, "added later"}}});
  }
  copy.add_record({3, {{2, "own"}}});
  ASSERT_EQ(copy.records.size(), 2u);
  EXPECT_EQ(find_value(copy.records[0], 1), "kept");
  EXPECT_EQ(find_value(copy.records[1], 2), "own");
}

// The values of many records fill several chunks of the store, so the list keeps
// several runs; every record must be found by index and in order across them.
TEST(RecordList, HandsOutEveryRecordAcrossTheStoresChunks) {
  Table table;
  constexpr std::uint32_t kCount = 30'000;
  // id % 7 puts every seventh record at field 0, and id % 1000 gives ids such as 1000 an empty
  // value.
  for (std::uint32_t id = 1; id <= kCount; ++id) table.add_record({id, {{id % 7, std::string(id % 1000, 'v')}}});
  ASSERT_EQ(table.records.size(), kCount);
  std::uint32_t expected_id = 1;
  for (const Record& record : table.records) {
    ASSERT_EQ(record.id, expected_id);
    ASSERT_EQ(find_value(record, expected_id % 7), std::string(expected_id % 1000, 'v'));
    // Indexing and iteration must agree at every position.
    ASSERT_EQ(table.records[expected_id - 1].values, record.values);
    ++expected_id;
  }
  EXPECT_EQ(expected_id, kCount + 1);
  EXPECT_EQ(table.records.back().id, kCount);

  RecordList list;
  list.push_back(table.records[5]);
  list.push_back(Record{9, FieldValues()});  // no values: read back as none
  list.push_back(table.records[2]);
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].values, table.records[5].values);
  EXPECT_TRUE(list[1].values.empty());
  EXPECT_EQ(list[1].id, 9u);
  EXPECT_EQ(list[2].values, table.records[2].values);
}

// Values the reader decodes to more or fewer bytes than they take in the file.
TEST(BuildTable, ValuesWhoseTextOutgrowsOrUndercutsTheirBytes) {
  using namespace fixtures;
  // Defines a column named A at the given index, so after three calls the largest field is 3.
  const auto field = [](std::uint32_t index) {
    Bytes bytes = push_path({3, 5, index});
    const Bytes name = ref(1, test::hex("41"));
    bytes.insert(bytes.end(), name.begin(), name.end());
    return bytes;
  };
  const Bytes accents(60, 0x8E);  // 60 bytes, 120 bytes of UTF-8
  Bytes nul_padded(100, 0x00);    // 100 bytes, 30 bytes of text
  // Ten runs of three 0x41 bytes followed by seven NULs, which decode to 30 'A's.
  for (std::size_t i = 0; i < nul_padded.size(); i += 10) std::fill_n(nul_padded.begin() + i, 3, 0x41);
  Bytes record = push_path({5, 9});
  for (const Bytes& item : {ref(1, accents), ref(2, nul_padded)}) record.insert(record.end(), item.begin(), item.end());
  // Three field-path segments for record 9, field 3, which join into 180 bytes that decode to
  // three times the accented text.
  Bytes joined = push_path({5, 9, 3});
  for (int i = 0; i < 3; ++i) {
    const Bytes item = ref(1, accents);
    joined.insert(joined.end(), item.begin(), item.end());
  }

  const Table table = test::build({field(1), field(2), field(3), record, joined});
  ASSERT_EQ(table.records.size(), 1u);
  std::string e_acute;
  for (int i = 0; i < 60; ++i) e_acute += "\u00E9";
  EXPECT_THAT(table.records[0].values, ElementsAreArray({FieldValue{1, e_acute}, FieldValue{2, std::string(30, 'A')},
                                                         FieldValue{3, e_acute + e_acute + e_acute}}));
}

}  // namespace
}  // namespace morvelan::fmp
