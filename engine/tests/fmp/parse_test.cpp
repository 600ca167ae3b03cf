/*
 * Tests fmp::parse from the outcome chosen for short, unsigned, FileMaker 7+ and unreadable inputs
 * up to whole tables read back from written databases, and tests the walk collect_payloads makes
 * over 1024-byte blocks. outcome flattens a ParseOutcome into a short string so cases can be
 * listed as rows. labelled and payload_labels tag each block's payload with a field name, so the
 * order collect_payloads returns payloads in can be compared as a list of labels. Files come from
 * the fixtures writer, either block by block through BlockFile or as whole databases with chosen
 * damage.
 */
#include "fmp/parse.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <random>

#include "fmp_writer.hpp"
#include "reader_test_support.hpp"

namespace morvelan::fmp {
namespace {

using ::testing::ElementsAreArray;
using test::describe;
using test::hex;
namespace fx = fixtures;

// "parsed", "too short", "no signature", "fp7", "nothing readable", with the creator if any.
std::string outcome(const ParseOutcome& result) {
  // A parsed file shows its creator the same way as the errors that carry one; the too-short and
  // no-signature strings never include one.
  if (const auto* file = std::get_if<ParsedFile>(&result)) return "parsed" + (file->creator ? " " + *file->creator : "");
  const auto& error = std::get<ParseError>(result);
  const std::string creator = error.creator ? " " + *error.creator : "";
  switch (error.kind) {
    case ParseError::Kind::TooShort: return "too short";
    case ParseError::Kind::NoSignature: return "no signature";
    case ParseError::Kind::Fp7: return "fp7" + creator;
    // Every nothing-readable result also checks that its family is Fp3Fp5, so each row expecting
    // it tests that as well.
    case ParseError::Kind::NothingReadable:
      EXPECT_EQ(error.family, Family::Fp3Fp5);
      return "nothing readable" + creator;
  }
  return "?";
}

// size must not exceed bytes.size().
Bytes prefix(const Bytes& bytes, std::size_t size) { return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size)); }

// A block whose payload defines field 1 named `label`, so payloads can be told apart.
fx::Block labelled(const std::string& label, std::uint32_t next = 0) {
  // The payload pushes path 3, 5, 1 and then numbered item 1 holding the label; next is written
  // into the block so that tests can build chains.
  return {0, 0, next, std::nullopt, fx::concat({fx::push_path({3, 5, 1}), fx::ref(1, fx::ascii(label))})};
}

// The labels of the collected payloads, in list order.
std::vector<std::string> payload_labels(const Bytes& file) {
  std::vector<std::string> labels;
  for (const ByteView payload : collect_payloads(file)) {
    std::string label;
    for (const auto& item : decode_items(payload)) {
      // The last Ref item wins, and a payload with none, such as an empty one, gives an empty
      // label.
      if (item.kind == Chunk::Kind::Ref) label.assign(item.bytes.begin(), item.bytes.end());
    }
    labels.push_back(label);
  }
  return labels;
}

// One text field, one record and the creator Maker, built once; cases that damage it copy it
// first.
const Bytes kDatabase = [] {
  fx::Database database;
  database.creator = "Maker";
  database.fields = {{1, "A", fx::text_type()}};
  database.rows = {{1, {{1, "x"}}}};
  return fx::write_database(database);
}();

TEST(Parse, OutcomesInTheirOrder) {
  const Bytes signature = fx::signature();
  const Bytes fp7 = fx::BlockFile().fp7_header().creator(fx::ascii("New")).bytes();
  struct Case {
    const char* what;
    Bytes file;
    std::string expected;
  };
  // The rows follow the order of the checks. The 15-byte signature needs all 15 bytes; HBAM7 right
  // after it marks fp7, where HBAM alone does not. A file cut at 3071 bytes still names its
  // creator but has no block 3 to read.
  const Case cases[] = {
      {"empty", {}, "too short"},
      {"14 bytes", prefix(signature, 14), "too short"},
      {"signature alone", signature, "nothing readable"},
      {"signature and HBAM in 19 bytes", fx::concat({signature, fx::ascii("HBAM")}), "nothing readable"},
      {"signature and HBAM7 in 20 bytes", fx::concat({signature, fx::ascii("HBAM7")}), "fp7"},
      {"FileMaker 7+ header with creator", fp7, "fp7 New"},
      {"FileMaker 7+ header without signature", fx::BlockFile().fp7_header().break_signature().bytes(), "no signature"},
      {"other bytes", Bytes(4096, 0x20), "no signature"},
      {"database", kDatabase, "parsed Maker"},
      {"database without signature", [] { auto b = kDatabase; b[3] = 9; return b; }(), "no signature"},
      {"database cut below block 3", prefix(kDatabase, 3071), "nothing readable Maker"},
      {"header blocks only", fx::BlockFile().creator(fx::ascii("Me")).bytes(), "nothing readable Me"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(parse(c.file)), c.expected) << c.what;
}

TEST(Parse, AcceptsTheFileHeldInAString) {
  const std::string text(kDatabase.begin(), kDatabase.end());
  EXPECT_EQ(outcome(parse(text)), "parsed Maker");
}

TEST(Parse, FamilyLabels) {
  EXPECT_EQ(family_label(Family::Fp3Fp5), "fp3/fp5 (FileMaker Pro 3-6 family)");
  EXPECT_EQ(family_label(Family::Fp7Fmp12), "fp7/fmp12 (FileMaker 7+ family)");
}

// The whole 4096-byte example file: signature, zeros, and one payload in block 3.
Bytes example_file(std::uint32_t count_word) {
  // The file has four 1024-byte blocks. The payload starts at 3072 + 14, and the word 00 13 at
  // 3084 and 3085 holds its length of 19.
  Bytes file(4096, 0);
  const Bytes signature = hex("00 01 00 00 00 02 00 01 00 05 00 02 00 02 C0");
  std::copy(signature.begin(), signature.end(), file.begin());
  file[3072 + 12] = 0x00;
  file[3072 + 13] = 0x13;
  const Bytes payload = hex("C1 03 C1 05 C1 01 41 01 41 C0 C0 C0 C1 05 C1 01 41 01 78");
  std::copy(payload.begin(), payload.end(), file.begin() + 3072 + 14);
  // Only byte 2057 is set, so only count values below 256 can be written.
  file[2057] = static_cast<std::uint8_t>(count_word);
  return file;
}

TEST(Parse, ExampleFile) {
  const auto result = parse(example_file(0));
  const auto* file = std::get_if<ParsedFile>(&result);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->creator, std::nullopt);
  EXPECT_EQ(file->family, Family::Fp3Fp5);
  EXPECT_FALSE(file->size_mismatch);
  ASSERT_EQ(file->tables.size(), 1u);
  EXPECT_EQ(describe(file->tables[0]), "Table | 1:A::0 | 1{1=x}");

  // With four blocks, a count word of 2 passes and 1 is flagged, while 0 passes as in the next
  // test.
  EXPECT_FALSE(std::get<ParsedFile>(parse(example_file(2))).size_mismatch);
  EXPECT_TRUE(std::get<ParsedFile>(parse(example_file(1))).size_mismatch);
}

TEST(Parse, SizeTestAgainstTheBlockCountWord) {
  struct Case {
    std::uint32_t word;
    bool mismatch;
  };
  // A 5-block file matches word 3, the block count minus two, as with word 2 for the example
  // file's 4 blocks. Word 0 is never a mismatch, and every other value is.
  for (const auto& c : {Case{3, false}, Case{2, true}, Case{0, false}, Case{0xFFFFFFFF, true}}) {
    const Bytes file = fx::BlockFile().block(3, labelled("a")).min_blocks(5).block_count_word(c.word).bytes();
    ASSERT_EQ(file.size(), 5120u);
    EXPECT_EQ(std::get<ParsedFile>(parse(fx::concat({file}))).size_mismatch, c.mismatch) << c.word;
  }
  // A trailing partial block counts in the file length.
  const Bytes trailing = fx::BlockFile().block(3, labelled("a")).min_blocks(5).block_count_word(3).trailing(Bytes(10, 0)).bytes();
  // The file is 5130 bytes, so word 3 no longer matches.
  EXPECT_TRUE(std::get<ParsedFile>(parse(trailing)).size_mismatch);
}

// Each block holds a labelled payload; `next` values name block v + 1.
TEST(CollectPayloads, ChainWalkAndOrphanScan) {
  struct Case {
    const char* what;
    fx::BlockFile file;
    std::vector<std::string> labels;
  };
  // Each pair places a block labelled b followed by its index, whose next field is the second
  // value.
  const auto chained = [](std::initializer_list<std::pair<std::size_t, std::uint32_t>> links) {
    fx::BlockFile file;
    for (const auto& [index, next] : links) file.block(index, labelled("b" + std::to_string(index), next));
    return file;
  };
  fx::Block pass = labelled("b4", 4);
  pass.pass_through = 1;
  fx::Block stopped = labelled("b4", 4);
  stopped.status = 3;
  fx::Block long_length = labelled("b3");
  long_length.length_field = 2000;
  fx::Block zero_length = labelled("b4");
  zero_length.length_field = 0;
  fx::Block lone_pass = labelled("b4");
  lone_pass.pass_through = 1;
  // In the first row, block 3's next 5 reaches block 6, whose next 3 reaches block 4, where 0 ends
  // the chain; block 5 then comes from the orphan scan. A block already met ends the chain, as in
  // the cycle rows. Pass-through blocks are left out but their next is still followed. A block
  // with byte 1 not 0 stops the walk and is not taken later. A zero-length block gives an empty
  // payload only when the chain reaches it. Rows with block 2 set the count word to 0 because byte
  // 2057 lies inside block 2.
  const Case cases[] = {
      {"chain in order, then orphans ascending", chained({{3, 5}, {6, 3}, {4, 0}, {5, 0}}), {"b3", "b6", "b4", "b5"}},
      {"cycle 3 -> 5 -> 3", chained({{3, 4}, {5, 2}, {4, 0}}), {"b3", "b5", "b4"}},
      {"block 3 pointing at itself", chained({{3, 2}, {4, 0}}), {"b3", "b4"}},
      {"next field 1 reaches block 2", chained({{3, 1}, {4, 0}}).block(2, labelled("b2")).block_count_word(0),
       {"b3", "b2", "b4"}},
      {"block 2 through the orphan scan", chained({{3, 0}}).block(2, labelled("b2")).block_count_word(0), {"b3", "b2"}},
      {"next field beyond the file", chained({{3, 0xFFFFFFFF}, {4, 0}}), {"b3", "b4"}},
      {"pass-through in the chain", chained({{3, 3}, {5, 0}}).block(4, pass), {"b3", "b5"}},
      {"pass-through outside the chain", chained({{3, 0}}).block(4, lone_pass), {"b3"}},
      {"byte 1 not 0 ends the chain", chained({{3, 3}, {5, 0}}).block(4, stopped), {"b3", "b5"}},
      {"zero length outside the chain", chained({{3, 0}}).block(4, zero_length), {"b3"}},
      {"zero length in the chain", chained({{3, 3}, {5, 0}}).block(4, [&] { auto b = zero_length; b.next = 4; return b; }()),
       {"b3", "", "b5"}},
      {"header only", fx::BlockFile().min_blocks(3), {}},
  };
  for (const auto& c : cases) EXPECT_THAT(payload_labels(c.file.bytes()), ElementsAreArray(c.labels)) << c.what;

  // The length of 2000 is cut to the block: 1024 minus the 14 bytes before the payload gives 1010.
  const auto long_payloads = collect_payloads(fx::BlockFile().block(3, long_length).bytes());
  ASSERT_EQ(long_payloads.size(), 1u);
  EXPECT_EQ(long_payloads[0].size(), 1010u);
}

TEST(CollectPayloads, WholeBlocksOnly) {
  // 10,000 bytes: blocks 0 to 8; the last 784 bytes hold what would be a block.
  fx::BlockFile file;
  // Nine blocks are 9216 bytes. The 784-byte tail imitates a block, with a length at 13 and an
  // item at 14, but it is never read because it is not a whole block.
  file.block(3, labelled("b3")).min_blocks(9);
  Bytes tail(784, 0);
  const Bytes item = fx::concat({fx::push_path({3, 5, 1}), fx::ref(1, fx::ascii("tail"))});
  tail[13] = static_cast<std::uint8_t>(item.size());
  std::copy(item.begin(), item.end(), tail.begin() + 14);
  const Bytes bytes = file.trailing(tail).bytes();
  ASSERT_EQ(bytes.size(), 10000u);
  EXPECT_THAT(payload_labels(bytes), ElementsAreArray({"b3"}));

  // 3072 to 4095 bytes: block 2 alone, by the orphan scan; below 3072 nothing.
  const Bytes block2 = fx::BlockFile().block(2, labelled("b2")).block_count_word(0).trailing(Bytes(1023, 0)).bytes();
  EXPECT_THAT(payload_labels(block2), ElementsAreArray({"b2"}));
  EXPECT_TRUE(collect_payloads(prefix(block2, 3071)).empty());
}

TEST(Parse, DatabasesFromTheWriterReadBack) {
  fx::Database database;
  database.creator = "Shop Files";
  database.fields = {{1, "Name", fx::text_type()}, {2, "Price", fx::number_type()}, {3, std::nullopt, fx::text_type()}};
  for (std::uint32_t id = 1; id <= 300; ++id) {
    database.rows.push_back({id, {{1, "Caf\u00E9 " + std::to_string(id)}, {2, std::to_string(id * 3)}}});
  }
  // Field 3, written without a name, has no entry in the expected table.
  std::string expected = "Table (Shop Files) | 1:Name:0001:1 | 2:Price:0002:2";
  for (std::uint32_t id = 1; id <= 300; ++id)
    expected += " | " + std::to_string(id) + "{1=Caf\u00E9 " + std::to_string(id) + ",2=" + std::to_string(id * 3) + "}";

  struct Case {
    const char* what;
    fx::ValueForm form;
    fx::Damage damage;
  };
  const auto damage = [](auto change) {
    fx::Damage out;
    change(out);
    return out;
  };
  const Case cases[] = {
      {"record items", fx::ValueForm::RecordItems, {}},
      {"field paths", fx::ValueForm::FieldPaths, {}},
      {"orphaned blocks", fx::ValueForm::RecordItems, damage([](fx::Damage& d) { d.orphaned = {1, 3}; })},
      {"cycle", fx::ValueForm::FieldPaths, damage([](fx::Damage& d) { d.cycle = true; })},
      {"truncated tails", fx::ValueForm::RecordItems, damage([](fx::Damage& d) { d.truncated_tails = true; })},
      {"trailing partial block", fx::ValueForm::RecordItems, damage([](fx::Damage& d) { d.trailing = Bytes(500, 0x41); })},
  };
  // Both value forms and every kind of damage must read back the same 300 records; only the
  // trailing partial block sets size_mismatch.
  for (const auto& c : cases) {
    database.form = c.form;
    database.damage = c.damage;
    const auto result = parse(fx::write_database(database));
    const auto* file = std::get_if<ParsedFile>(&result);
    ASSERT_NE(file, nullptr) << c.what;
    EXPECT_EQ(describe(file->tables.at(0)), expected) << c.what;
    EXPECT_EQ(file->size_mismatch, !c.damage.trailing.empty()) << c.what;
  }
}

// A long text is stored in numbered segments of up to 255 bytes under 5, r, f, three or so to a
// block. However its blocks are met (the chain linked out of written order, or a block found by
// the orphan scan after the chain), the text reads back whole; so do texts of records whose
// blocks are met out of record order.
TEST(Parse, LongTextsJoinInSegmentOrder) {
  // Counted words, so that a segment out of place changes the text.
  const auto long_text = [](std::uint32_t first_word) {
    std::string text;
    for (std::uint32_t word = first_word; text.size() < 3000; ++word) text += "w" + std::to_string(word) + " ";
    return text;
  };
  struct Case {
    const char* what;
    std::uint32_t records;
    bool reversed_chain;  // payload 0, then the others from the last back
    std::vector<std::size_t> orphaned;
  };
  const Case cases[] = {
      {"chain out of order, one record", 1, true, {}},
      {"chain out of order, two records", 2, true, {}},
      {"orphan scan after the chain, one record", 1, false, {1}},
      {"orphan scan after the chain, two records", 2, false, {1, 5}},
  };
  for (const auto& c : cases) {
    fx::Database database;
    database.form = fx::ValueForm::FieldPaths;
    database.fields = {{1, "Notes", fx::text_type()}};
    std::string expected = "Table | 1:Notes:0001:1";
    for (std::uint32_t id = 1; id <= c.records; ++id) {
      database.rows.push_back({id, {{1, long_text(id * 1000)}}});
      expected += " | " + std::to_string(id) + "{1=" + long_text(id * 1000) + "}";
    }
    // Each block after the three header blocks holds one payload.
    const std::size_t payloads = fx::write_database(database).size() / fx::kBlockSize - 3;
    ASSERT_GE(payloads, 3 * c.records + 1) << c.what;  // each text spans three blocks or more
    if (c.reversed_chain) {
      database.damage.chain_order = {0};
      for (std::size_t p = payloads - 1; p >= 1; --p) database.damage.chain_order.push_back(p);
    }
    database.damage.orphaned = c.orphaned;
    const auto result = parse(fx::write_database(database));
    const auto* file = std::get_if<ParsedFile>(&result);
    ASSERT_NE(file, nullptr) << c.what;
    EXPECT_EQ(describe(file->tables.at(0)), expected) << c.what;
  }
}

TEST(Parse, PassThroughBlocksLoseTheirRecords) {
  fx::Database database;
  database.fields = {{1, "A", {}}};
  for (std::uint32_t id = 1; id <= 400; ++id) database.rows.push_back({id, {{1, std::string(20, 'v')}}});
  // Marking payload 1 pass-through loses only that block's records: fewer than 400 remain but more
  // than 300.
  database.damage.pass_through = {1};
  const auto result = parse(fx::write_database(database));
  const auto& records = std::get<ParsedFile>(result).tables.at(0).records;
  EXPECT_GT(records.size(), 300u);
  EXPECT_LT(records.size(), 400u);
}

// Hostile input: random bytes behind the signature, random block headers and
// random item bytes. Nothing may abort or read outside the input (checked by
// the sanitizer build); every file gives one of the outcomes.
TEST(Parse, RandomFilesGiveAnOutcome) {
  std::mt19937 random(7);
  const auto byte = [&] { return static_cast<std::uint8_t>(random()); };
  for (int round = 0; round < 300; ++round) {
    Bytes file(std::uniform_int_distribution<std::size_t>(0, 9000)(random));
    for (auto& b : file) b = byte();
    const Bytes signature = fx::signature();
    std::copy_n(signature.begin(), std::min(signature.size(), file.size()), file.begin());
    // In each whole block from 2 on, byte 1 is zeroed half the time so that the block does not end
    // the chain, and bytes 6 to 8 are zeroed half the time as well.
    for (std::size_t block = 2; (block + 1) * 1024 <= file.size(); ++block) {
      if (random() % 2) file[block * 1024 + 1] = 0;
      if (random() % 2) file[block * 1024 + 6] = file[block * 1024 + 7] = file[block * 1024 + 8] = 0;
    }
    const auto result = parse(file);
    // The test passes when parse returns for every file without aborting.
    EXPECT_TRUE(std::holds_alternative<ParsedFile>(result) || std::holds_alternative<ParseError>(result));
  }
}

}  // namespace
}  // namespace morvelan::fmp
