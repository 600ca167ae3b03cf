// The fixture writer, checked byte by byte and read back through the reader.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>

#include "fmp/items.hpp"
#include "fmp/parse.hpp"
#include "fmp_writer.hpp"
#include "test_support.hpp"

namespace morvelan::fixtures {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Python decodes each byte from 0x80 to 0xFF with its mac_roman codec and prints the characters in
// UTF-8, joined by newlines. encode_mac_roman must then turn the character on each line i back
// into the single byte 0x80 + i.
TEST(FixtureMacRoman, UpperHalfMatchesPythonsMacRomanCodec) {
  // Python prints the character of every byte from 0x80 to 0xFF, one per line.
  const auto result = morvelan::testing::run_python(
      "import sys\n"
      "sys.stdout.buffer.write('\\n'.join(bytes([b]).decode('mac_roman') for b in range(128, 256))"
      ".encode('utf-8'))\n");
  ASSERT_EQ(result.exit_code, 0) << result.output;
  std::vector<std::string> characters;
  std::size_t start = 0;
  for (std::size_t end; (end = result.output.find('\n', start)) != std::string::npos; start = end + 1) {
    characters.push_back(result.output.substr(start, end - start));
  }
  // The join puts no newline after the last character, so that character is taken here, after the
  // loop.
  characters.push_back(result.output.substr(start));
  ASSERT_EQ(characters.size(), 128u);
  for (std::size_t i = 0; i < characters.size(); ++i) {
    EXPECT_THAT(encode_mac_roman(characters[i]), ElementsAre(0x80 + i)) << characters[i];
  }
}

TEST(FixtureMacRoman, EncodesAsciiAndRefusesWhatItCannotWrite) {
  // ASCII passes through unchanged and "€" becomes 0xDB. The next check adds three more non-ASCII
  // characters, the last a three-byte UTF-8 sequence, and each maps to one byte.
  EXPECT_THAT(encode_mac_roman("A\nb\"€"), ElementsAre(0x41, 0x0A, 0x62, 0x22, 0xDB));
  EXPECT_THAT(encode_mac_roman("Ω∆\xEF\xA3\xBF"), ElementsAre(0xBD, 0xC6, 0xF0));
  // The refused inputs are a character with no Mac Roman byte, a three-byte sequence outside the
  // table, a lead byte cut short, a lone continuation byte and a four-byte sequence.
  // encodable_in_mac_roman and encode_mac_roman must agree on each.
  for (const char* bad : {"中", "\xE2\x98\x83", "\xC3", "\x80", "\xF0\x9F\x98\x80"}) {
    EXPECT_FALSE(encodable_in_mac_roman(bad)) << bad;
    EXPECT_THROW(encode_mac_roman(bad), std::invalid_argument) << bad;
  }
}

TEST(FixtureItems, ExactBytesOfEachForm) {
  const Bytes ab = ascii("ab");
  const Bytes long_data(300, 0x61);
  struct Case {
    Bytes written;
    Bytes expected_head;  // the first bytes of the item
    std::size_t size;
  };
  // The push cases show the ranges. Form C1 holds 0 to 255. Form C2 stores the number less 0x80,
  // so 256 gives 0x0080 and 0x807F gives 0x7FFF. Form C3 stores the number less 0xC000, so
  // 0x40BFFF gives 0x3FFFFF. push_form's third argument is ORed into the stored value's top byte,
  // so 133 in C2 with 0x80 gives 0x80 0x05. Ref numbers 1 and 63 go into the first byte as 0x40
  // plus the number. key_value("ab", "c") writes key length, key, value length, value: 02 61 62 01
  // 63. skip("xyz") writes 0x80 plus 3, then the data.
  const std::vector<Case> cases = {
      {push(5), {0xC1, 0x05}, 2},
      {push(255), {0xC1, 0xFF}, 2},
      {push(256), {0xC2, 0x00, 0x80}, 3},
      {push(0x807F), {0xC2, 0x7F, 0xFF}, 3},
      {push(0xC000), {0xC3, 0x00, 0x00, 0x00}, 4},
      {push(0x40BFFF), {0xC3, 0x3F, 0xFF, 0xFF}, 4},
      {push_form(133, 0xC2), {0xC2, 0x00, 0x05}, 3},
      {push_form(133, 0xC2, 0x80), {0xC2, 0x80, 0x05}, 3},
      {push_form(0xC000, 0xC3, 0xC0), {0xC3, 0xC0, 0x00, 0x00}, 4},
      {push_path({3, 5, 7}), {0xC1, 0x03, 0xC1, 0x05, 0xC1, 0x07}, 6},
      {push_bytes(ascii("abcd")), {0xC4, 0x61}, 5},
      {pop(), {0xC0}, 1},
      {ref(1, ab), {0x41, 0x02, 0x61, 0x62}, 4},
      {ref(63, ab), {0x7F, 0x02}, 4},
      {ref(64, ab), {0xFF, 0x80, 0x00, 0x02}, 6},
      {ref(7, long_data), {0xFF, 0x47, 0x01, 0x2C}, 304},
      {ref(200, ab), {0x01, 0xC8, 0x02}, 5},
      {ref(255, ascii("abcde")), {0xFF, 0x01, 0xFF, 0x00, 0x05}, 10},
      {ref(200, long_data), {0xFF, 0x01, 0xC8, 0x01, 0x2C}, 305},
      {key_value(ab, ascii("c")), {0x02, 0x61, 0x62, 0x01, 0x63}, 5},
      {key_value(ab, long_data), {0xFF, 0x02, 0x61, 0x62, 0x01, 0x2C}, 306},
      {skip(ascii("xyz")), {0x83, 0x78}, 4},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.written.size(), c.size);
    EXPECT_TRUE(std::equal(c.expected_head.begin(), c.expected_head.end(), c.written.begin()));
  }
}

TEST(FixtureItems, RefusesItemsWithoutAForm) {
  // Numbers with no form are refused. 0x8080 and 0xBFFF fall after the two-byte form's 0x807F and
  // before the three-byte form's 0xC000, and 0x40C000 lies past 0x40BFFF. 300 exceeds the one-byte
  // form, 5 is below the two-byte form's 0x80, and a 0x40 flag would overlap the two-byte value's
  // top byte 0x7F. 65,536 data bytes cannot be stated in a two-byte length.
  EXPECT_THROW(push(0x8080), std::invalid_argument);
  EXPECT_THROW(push(0xBFFF), std::invalid_argument);
  EXPECT_THROW(push(0x40C000), std::invalid_argument);
  EXPECT_THROW(push_form(300, 0xC1), std::invalid_argument);
  EXPECT_THROW(push_form(5, 0xC2), std::invalid_argument);
  EXPECT_THROW(push_form(133, 0xC2, 0x40), std::invalid_argument);
  EXPECT_THROW(push_bytes(ascii("abc")), std::invalid_argument);
  EXPECT_THROW(key_value(ascii("a"), ascii("b")), std::invalid_argument);
  EXPECT_THROW(key_value(ascii("abcde"), Bytes(256, 1)), std::invalid_argument);
  EXPECT_THROW(skip(Bytes(64, 0)), std::invalid_argument);
  EXPECT_THROW(ref(1, Bytes(65536, 0)), std::invalid_argument);
}

TEST(FixtureItems, ReaderDecodesWhatTheWriterWrote) {
  const Bytes long_data(300, 0x62);
  // One item of each kind is encoded and decoded in order. skip("zz") yields no item, so Pop is
  // followed directly by Ref 0. The 0x80 flag on the last push doesn't show in its decoded number,
  // 133.
  const Bytes payload = concat({push(5), push(0xC000), push_bytes(ascii("abcd")), pop(),
                                skip(ascii("zz")), ref(0, ascii("x")), ref(64, ascii("y")),
                                ref(255, ascii("abcde")), ref(200, long_data),
                                key_value(ascii("kk"), ascii("v")), push_form(133, 0xC2, 0x80)});
  const auto items = fmp::decode_items(payload);
  using Kind = fmp::Chunk::Kind;
  std::vector<std::pair<Kind, std::uint32_t>> kinds;
  for (const auto& item : items) kinds.emplace_back(item.kind, item.number);
  EXPECT_THAT(kinds, ElementsAre(std::pair{Kind::Push, 5u}, std::pair{Kind::Push, 0xC000u},
                                 std::pair{Kind::PushBytes, 0xFFFFFFFFu}, std::pair{Kind::Pop, 0u},
                                 std::pair{Kind::Ref, 0u}, std::pair{Kind::Ref, 64u},
                                 std::pair{Kind::Ref, 255u}, std::pair{Kind::Ref, 200u},
                                 std::pair{Kind::KeyValue, 0u}, std::pair{Kind::Push, 133u}));
  // items[6] to items[8] are ref 255, ref 200 with 300 bytes, and the key-value pair, whose value
  // is "v".
  EXPECT_THAT(items[6].bytes, ElementsAreArray(ascii("abcde")));
  EXPECT_THAT(items[7].bytes, ElementsAreArray(long_data));
  EXPECT_THAT(items[8].value, ElementsAre(0x76));
}

// ---- Whole files, read back through fmp::parse.

fmp::ParsedFile parsed(const Bytes& bytes) {
  // Returns the parsed file, or, after recording the failure, an empty ParsedFile, so a caller's
  // later checks fail instead of dereferencing null.
  auto outcome = fmp::parse(bytes);
  auto* file = std::get_if<fmp::ParsedFile>(&outcome);
  EXPECT_NE(file, nullptr) << "the file was not read";
  return file != nullptr ? std::move(*file) : fmp::ParsedFile{};
}

Block block_with(Bytes payload) {
  Block block;
  block.payload = std::move(payload);
  return block;
}

TEST(FixtureBlockFile, WritesTheHeaderAndBlockLayout) {
  // The payload pushes the path 3, 5, 1 with ref 1 = "A", pops three levels, then pushes 5, 1 with
  // ref 1 = "x". The reader shows this as one table with column "A" and one record whose field 1
  // is "x". Block 3 makes the file four 1024-byte blocks.
  const Bytes payload = {0xC1, 0x03, 0xC1, 0x05, 0xC1, 0x01, 0x41, 0x01, 0x41, 0xC0,
                         0xC0, 0xC0, 0xC1, 0x05, 0xC1, 0x01, 0x41, 0x01, 0x78};
  Bytes expected(4096, 0);
  std::copy_n(signature().begin(), 15, expected.begin());
  // The big-endian word at bytes 2054 to 2057 holds the block count less two; only its low byte is
  // nonzero here.
  expected[2057] = 2;  // block-count word: 4 blocks - 2
  // Bytes 12 and 13 of a block hold the payload length, 19 here, and the payload starts at byte
  // 14.
  expected[3072 + 13] = 19;
  std::copy(payload.begin(), payload.end(), expected.begin() + 3072 + 14);
  const Bytes written = BlockFile().block(3, block_with(payload)).bytes();
  EXPECT_EQ(written, expected);

  const auto file = parsed((written));
  ASSERT_EQ(file.tables.size(), 1u);
  EXPECT_FALSE(file.creator);
  EXPECT_FALSE(file.size_mismatch);
  ASSERT_EQ(file.tables[0].columns.size(), 1u);
  EXPECT_EQ(file.tables[0].columns[0].name, "A");
  ASSERT_EQ(file.tables[0].records.size(), 1u);
  EXPECT_THAT(file.tables[0].records[0].values, ElementsAre(fmp::FieldValue{1, "x"}));
}

TEST(FixtureBlockFile, WritesEveryField) {
  // 1100 bytes don't fit in the 1010 a block leaves after its 14-byte header, so the payload is
  // cut at the block's end. length_field 2000 is written as given, not taken from the stored
  // length.
  Block damaged_block = block_with(Bytes(1100, 0xAB));
  damaged_block.pass_through = 1;
  damaged_block.status = 3;
  damaged_block.next = 0x01020304;
  damaged_block.length_field = 2000;
  const Bytes written = BlockFile()
                            .creator(ascii("Acme"))
                            .block(4, damaged_block)
                            .min_blocks(6)
                            .block_count_word(9)
                            .trailing(Bytes(100, 0xEE))
                            .bytes();
  // min_blocks(6) pads the file to six blocks, though block 4 is the last one written; the 100
  // trailing bytes follow.
  ASSERT_EQ(written.size(), 6 * 1024 + 100u);
  // The creator is stored at byte 541 as a length byte followed by its characters.
  EXPECT_THAT(Bytes(written.begin() + 541, written.begin() + 546), ElementsAre(4, 'A', 'c', 'm', 'e'));
  EXPECT_THAT(Bytes(written.begin() + 2054, written.begin() + 2058), ElementsAre(0, 0, 0, 9));
  const auto block = written.begin() + 4096;
  // The block header is, in order: the pass-through byte, the status byte, four zero bytes, the
  // big-endian next field, two zero bytes, the length field 0x07D0 = 2000, then the payload.
  EXPECT_THAT(Bytes(block, block + 15), ElementsAre(1, 3, 0, 0, 0, 0, 1, 2, 3, 4, 0, 0, 0x07, 0xD0, 0xAB));
  EXPECT_EQ(block[1023], 0xAB);
  EXPECT_EQ(block[1024], 0x00);  // the payload stops at the block's end
  EXPECT_EQ(written.back(), 0xEE);

  // The second argument replaces the stored length byte, here 63 with only four characters behind
  // it.
  EXPECT_EQ(BlockFile().creator(ascii("Acme"), 63).bytes()[541], 63);
  const auto kind = [](const Bytes& bytes) { return std::get<fmp::ParseError>(fmp::parse(bytes)).kind; };
  // fp7_header makes a file that the parser rejects as Fp7; breaking the signature turns that
  // rejection into NoSignature.
  EXPECT_EQ(kind(BlockFile().fp7_header().bytes()), fmp::ParseError::Kind::Fp7);
  EXPECT_EQ(kind(BlockFile().fp7_header().break_signature().bytes()), fmp::ParseError::Kind::NoSignature);
}

// The table a reader must find in a written database without damage.
fmp::Table expected_table(const Database& database) {
  // Builds the table a reader must report from the database alone. Unnamed fields are dropped, and
  // a column's type code is the type record's second byte, else its only byte, else 0, so "Notes",
  // typed {0x05}, gets 5. Columns are sorted by index, values by field and records by id, and a
  // record left with no values is dropped. In FieldPaths form empty values vanish, so row 0xC000
  // keeps only field 4.
  fmp::Table table;
  table.name = database.creator ? "Table (" + *database.creator + ")" : "Table";
  for (const auto& field : database.fields) {
    if (!field.name) continue;
    const Bytes type = field.type_record.value_or(Bytes{});
    const auto type_code = static_cast<std::uint8_t>(type.size() >= 2 ? type[1] : type.empty() ? 0 : type[0]);
    table.columns.push_back({*field.name, type, field.index, type_code});
  }
  std::sort(table.columns.begin(), table.columns.end(),
            [](const auto& a, const auto& b) { return a.index < b.index; });
  std::vector<fmp::RecordSpec> records;
  for (const auto& row : database.rows) {
    fmp::RecordSpec record{row.id, {}};
    for (const auto& [field, value] : row.values) {
      if (database.form == ValueForm::FieldPaths && value.empty()) continue;
      record.values.push_back({field, value});
    }
    std::sort(record.values.begin(), record.values.end(),
              [](const auto& a, const auto& b) { return a.field < b.field; });
    if (!record.values.empty()) records.push_back(std::move(record));
  }
  std::sort(records.begin(), records.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
  for (const auto& record : records) table.add_record(record);
  return table;
}

// Compares column by column and record by record, so a failure names the column or record id that
// differs.
void expect_tables_equal(const fmp::Table& actual, const fmp::Table& expected) {
  EXPECT_EQ(actual.name, expected.name);
  ASSERT_EQ(actual.columns.size(), expected.columns.size());
  for (std::size_t i = 0; i < actual.columns.size(); ++i) {
    EXPECT_EQ(actual.columns[i].name, expected.columns[i].name);
    EXPECT_EQ(actual.columns[i].index, expected.columns[i].index);
    EXPECT_EQ(actual.columns[i].type_record, expected.columns[i].type_record);
    EXPECT_EQ(actual.columns[i].type_code, expected.columns[i].type_code);
  }
  ASSERT_EQ(actual.records.size(), expected.records.size());
  for (std::size_t i = 0; i < actual.records.size(); ++i) {
    EXPECT_EQ(actual.records[i].id, expected.records[i].id);
    EXPECT_EQ(actual.records[i].values, expected.records[i].values) << "record " << expected.records[i].id;
  }
}

Database contacts(ValueForm form) {
  // The 150 rows with ids 3, 6, ..., 450 fill several payloads. Ids 1000, 0xC000 and 0x807F follow
  // out of order; 0x807F is the largest two-byte push and 0xC000 the smallest three-byte push.
  // Field 5 has no name and field 9 has no type record. The text mixes quotes, commas, newlines
  // and non-ASCII characters that Mac Roman can hold.
  Database database;
  database.creator = "Fixture Co";
  database.form = form;
  database.fields = {
      {1, "Name", text_type()},     {2, "Stadt/Straße", text_type()}, {3, "Amount €", number_type()},
      {4, "Notes", Bytes{0x05}},    {5, std::nullopt, text_type()},    {9, "Untyped", std::nullopt},
  };
  const std::string long_value(form == ValueForm::FieldPaths ? 2500 : 300, 'L');
  for (std::uint32_t id = 1; id <= 150; ++id) {
    database.rows.push_back({id * 3, {{2, "Zürich, Ñandú Å ø"}, {1, "Row " + std::to_string(id)},
                                      {3, std::to_string(id * 7) + ".25"}}});
  }
  database.rows.push_back({1000, {{4, "line one\nline \"two\", with comma"}, {9, "€ Ω ∆ \xEF\xA3\xBF"}}});
  database.rows.push_back({0xC000, {{4, long_value}, {1, ""}}});
  database.rows.push_back({0x807F, {{1, "last"}}});
  return database;
}

// The blocks whose payloads a reader takes, in the order it takes them.
std::vector<std::size_t> blocks_read(const Bytes& file) {
  // Turns each payload view back into a block number by its distance from the file's start, which
  // relies on collect_payloads returning views into `file` itself.
  std::vector<std::size_t> blocks;
  for (const auto& payload : fmp::collect_payloads(file)) {
    blocks.push_back(static_cast<std::size_t>(payload.data() - file.data()) / kBlockSize);
  }
  return blocks;
}

TEST(FixtureDamage, ShapesTheChain) {
  Database database = contacts(ValueForm::RecordItems);
  const Bytes intact = write_database(database);
  // Payload p is written to block p + 3, so an intact file is read as blocks 3 to last, in order.
  const std::size_t last = intact.size() / kBlockSize - 1;
  ASSERT_GE(last, 9u);
  std::vector<std::size_t> in_order;
  for (std::size_t block = 3; block <= last; ++block) in_order.push_back(block);
  EXPECT_EQ(blocks_read(intact), in_order);

  database.damage.orphaned = {1, 4};
  database.damage.pass_through = {2};
  database.damage.cycle = true;
  const Bytes damaged = write_database(database);
  // Orphaning payloads 1 and 4 takes blocks 4 and 7 out of the chain, and the reader takes them
  // after the chain. Passing payload 2 through keeps block 5 out of the list.
  std::vector<std::size_t> expected = {3, 6};  // 4 and 7 left out of the chain, 5 passed through
  for (std::size_t block = 8; block <= last; ++block) expected.push_back(block);
  expected.insert(expected.end(), {4, 7});
  EXPECT_EQ(blocks_read(damaged), expected);
  // With cycle set, the last block's next field, bytes 6 to 9, holds 2, yet the reader still lists
  // no block twice.
  EXPECT_THAT(Bytes(damaged.begin() + last * kBlockSize + 6, damaged.begin() + last * kBlockSize + 10),
              ElementsAre(0, 0, 0, 2));

  database.damage = {};
  const std::size_t payloads = last - 2;
  // chain_order lists payload indexes in the order the chain links them: 0, 3, 1, then payloads -
  // 1 down to 4, then 2. Payload 1 is orphaned, so the chain reads blocks 3, 6, last down to 7,
  // then 5, and block 4 comes last.
  database.damage.chain_order = {0, 3, 1};
  for (std::size_t p = payloads - 1; p >= 4; --p) database.damage.chain_order.push_back(p);
  database.damage.chain_order.push_back(2);
  database.damage.orphaned = {1};
  std::vector<std::size_t> reordered = {3, 6};  // 4 left out of the chain
  for (std::size_t block = last; block >= 7; --block) reordered.push_back(block);
  reordered.insert(reordered.end(), {5, 4});
  EXPECT_EQ(blocks_read(write_database(database)), reordered);
}

class FixtureDatabase : public ::testing::TestWithParam<ValueForm> {};

TEST_P(FixtureDatabase, ReadsBackAsWritten) {
  const Database database = contacts(GetParam());
  const Bytes written = write_database(database);
  const auto payloads = fmp::collect_payloads(written);
  // contacts fills more than three payloads, each within kMaxPayload and each opening with a
  // one-byte push, 0xC1.
  ASSERT_GT(payloads.size(), 3u);
  for (const auto& payload : payloads) {
    EXPECT_LE(payload.size(), kMaxPayload);
    EXPECT_EQ(payload[0], 0xC1) << "every payload opens with its own path";
  }
  const auto file = parsed((written));
  EXPECT_EQ(file.creator, database.creator);
  EXPECT_FALSE(file.size_mismatch);
  ASSERT_EQ(file.tables.size(), 1u);
  expect_tables_equal(file.tables[0], expected_table(database));
}

TEST_P(FixtureDatabase, ChainDamageThatLosesNothing) {
  struct Case {
    const char* what;
    Damage damage;
    bool size_mismatch = false;
  };
  // Cycles, orphans and truncated tails must leave the table whole. A wrong block-count word and
  // trailing bytes must also lose nothing, but are reported as size_mismatch.
  std::vector<Case> cases(6);
  cases[0].what = "cycle";
  cases[0].damage.cycle = true;
  cases[1].what = "orphans";
  cases[1].damage.orphaned = {1, 4};
  cases[2].what = "orphans and cycle";
  cases[2].damage.orphaned = {2, 3};
  cases[2].damage.cycle = true;
  cases[3].what = "truncated tails";
  cases[3].damage.truncated_tails = true;
  cases[4].what = "count word";
  cases[4].damage.block_count_word = 3;
  cases[4].size_mismatch = true;
  cases[5].what = "trailing part";
  cases[5].damage.trailing = Bytes(500, 0x41);
  cases[5].size_mismatch = true;
  for (const auto& c : cases) {
    Database database = contacts(GetParam());
    database.damage = c.damage;
    const auto file = parsed((write_database(database)));
    EXPECT_EQ(file.size_mismatch, c.size_mismatch) << c.what;
    ASSERT_EQ(file.tables.size(), 1u) << c.what;
    SCOPED_TRACE(c.what);
    expect_tables_equal(file.tables[0], expected_table(database));
  }
}

TEST_P(FixtureDatabase, PassThroughBlocksLoseOnlyTheirOwnItems) {
  Database database = contacts(GetParam());
  // Passing payload 1 through drops some records, but the first and last ids stay, and every value
  // read back is one its record was written with.
  database.damage.pass_through = {1};
  const auto file = parsed((write_database(database)));
  ASSERT_EQ(file.tables.size(), 1u);
  const fmp::Table all = expected_table(database);
  const auto& records = file.tables[0].records;
  EXPECT_LT(records.size(), all.records.size());
  EXPECT_EQ(records.front().id, all.records.front().id);
  EXPECT_EQ(records.back().id, all.records.back().id);
  for (const auto& record : records) {
    const auto same = std::find_if(all.records.begin(), all.records.end(),
                                   [&](const auto& r) { return r.id == record.id; });
    ASSERT_NE(same, all.records.end());
    for (const auto& value : record.values) {
      EXPECT_THAT((*same).values, ::testing::Contains(value)) << "record " << record.id;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothForms, FixtureDatabase,
                         ::testing::Values(ValueForm::RecordItems, ValueForm::FieldPaths));

TEST(FixtureSample, MakeSampleWritesAReadableContactsDatabase) {
  const std::filesystem::path tool = std::filesystem::path(MORVELAN_BINARY_DIR) / "fixtures" / "make-sample";
  // The test is skipped when the tool isn't built. It runs twice, the first time into a "nested"
  // directory inside the fresh temporary directory, and both outputs must be byte-identical.
  if (!std::filesystem::exists(tool)) GTEST_SKIP() << "make-sample is not built";
  const morvelan::testing::TempDir dir;
  const auto make_sample = [&](const std::filesystem::path& output) {
    const auto run = morvelan::testing::run_command(morvelan::testing::shell_quote(tool.string()) + " " +
                                                    morvelan::testing::shell_quote(output.string()));
    EXPECT_EQ(run.exit_code, 0) << run.output;
    return morvelan::testing::read_file(output);
  };
  const std::string bytes = make_sample(dir / "nested" / "Contacts.fp5");
  EXPECT_EQ(bytes, make_sample(dir / "again.fp5")) << "the same bytes on every run";

  const Bytes file(bytes.begin(), bytes.end());
  const auto sample = parsed(file);
  EXPECT_EQ(sample.creator, "Contacts Ltd");
  EXPECT_FALSE(sample.size_mismatch);
  ASSERT_EQ(sample.tables.size(), 1u);
  const auto& table = sample.tables[0];
  EXPECT_EQ(table.name, "Table (Contacts Ltd)");
  ASSERT_EQ(table.columns.size(), 12u);
  EXPECT_EQ(table.columns[0].name, "First Name");
  EXPECT_EQ(table.columns[10].name, "Balance");
  EXPECT_EQ(table.columns[10].type_code, 2);
  EXPECT_EQ(table.records.size(), 320u);
  // Counts, for each wanted character, the values containing it; all nine must appear at least
  // once.
  std::map<std::string, int> seen;
  for (const auto& record : table.records) {
    for (const auto& [field, value] : record.values) {
      for (const char* wanted : {"\n", "\"", ",", "€", "é", "ü", "ñ", "Å", "ø"}) {
        if (value.find(wanted) != std::string::npos) ++seen[wanted];
      }
    }
  }
  EXPECT_EQ(seen.size(), 9u) << "line breaks, quotes, commas, the euro sign and accented letters";
}

TEST(FixtureDatabaseWriter, RefusesWhatItCannotWrite) {
  Database database;
  database.rows = {{1, {{1, std::string(1200, 'x')}}}};
  EXPECT_THROW(write_database(database), std::invalid_argument);  // one item per value here
  database.rows = {{0x9000, {{1, "x"}}}};
  // 0x9000 lies in the gap between 0x807F and 0xC000 that no push form covers.
  EXPECT_THROW(write_database(database), std::invalid_argument);  // no push form for the id
  database.rows = {{1, {{1, "中"}}}};
  EXPECT_THROW(write_database(database), std::invalid_argument);
  database.rows = {{1, {{1, "x"}}}};
  database.damage.orphaned = {0};
  // With one payload, chain_order {1} names a payload that doesn't exist, {0, 0} repeats one, and
  // {0, 1} names one too many.
  EXPECT_THROW(write_database(database), std::invalid_argument);  // block 3 starts the chain
  database.damage = {};
  for (const std::vector<std::size_t>& order : {std::vector<std::size_t>{1}, {0, 0}, {0, 1}}) {
    database.damage.chain_order = order;  // the payloads are 0 alone
    EXPECT_THROW(write_database(database), std::invalid_argument);
  }
}

}  // namespace
}  // namespace morvelan::fixtures
