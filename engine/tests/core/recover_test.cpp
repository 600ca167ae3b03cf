// Per-file recovery: what each kind of file becomes, the preview's summaries and
// sentences, and the export set on disk.

#include "recover.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fmp_writer.hpp"
#include "test_support.hpp"
#include "text.hpp"

namespace morvelan {
namespace {

namespace fs = std::filesystem;
using fixtures::Database;
using fixtures::Field;
using fixtures::Row;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using testing::TempDir;

// Copies the fixture's bytes into a std::string so that write_file can store them.
std::string as_text(const fixtures::Bytes& bytes) { return {bytes.begin(), bytes.end()}; }

// Serialises the fixture database with the fixture writer and stores the bytes at path.
void write_database(const fs::path& path, const Database& database) {
  testing::write_file(path, as_text(fixtures::write_database(database)));
}

// One text field "Name" and `count` records named r1, r2, ...
Database names_database(int count) {
  Database database;
  database.fields = {{1, "Name", fixtures::text_type()}};
  // Record ids start at 1 to match the names r1, r2, and so on. Each row holds a single value, for
  // field 1.
  for (int i = 1; i <= count; ++i) database.rows.push_back({static_cast<std::uint32_t>(i), {{1, "r" + std::to_string(i)}}});
  return database;
}

// Unwraps an outcome expected to be a failure. A RecoveredFile is reported as a test failure, and
// std::get then throws std::bad_variant_access, which ends the test.
FileFailure failure_of(FileOutcome outcome) {
  if (std::holds_alternative<RecoveredFile>(outcome)) ADD_FAILURE() << "recovered unexpectedly";
  return std::get<FileFailure>(std::move(outcome));
}

// Reports the failure's message before std::get throws, so the log shows why recovery did not
// succeed.
RecoveredFile recovered_of(FileOutcome outcome) {
  if (const auto* failure = std::get_if<FileFailure>(&outcome)) ADD_FAILURE() << failure->message;
  return std::get<RecoveredFile>(std::move(outcome));
}

// Whole expected message for a newer-family file. It is not prefixed with the path.
constexpr const char* kFp7Message =
    "This is a genuine FileMaker 7+ file (.fp7/.fmp12 family). This release fully recovers the older .fp3/.fp5 "
    "(FileMaker Pro 3-6) family; .fp7 and .fmp12 decoding (which uses XOR obfuscation and SCSU-compressed text) is "
    "on the way and is reported honestly rather than half-recovered.";
// Whole expected message for an older-family file from which no field definition or record could
// be read.
constexpr const char* kNothingReadableMessage =
    "No readable field definitions or records were found in this FileMaker file. It may be password-protected or "
    "encrypted, or too damaged to read; no password was tried and nothing was modified.";

// Each case builds one input and gives the expected kind, family, creator and message. Most
// messages are the path plus a suffix; the last two cases are whole sentences without a path.
// Every case runs both as a 5-row preview and as a full export, so the two modes must fail alike,
// and neither may create the out folder.
TEST(RecoverFile, ClassifiesEveryKindOfUnreadableFile) {
  TempDir dir;
  struct Case {
    std::string name;
    std::function<void(const fs::path&)> make;
    FileFailure::Kind kind;
    std::optional<fmp::Family> family;
    std::optional<std::string> creator;
    std::string message_after_path;  // the whole message when it does not start with the path
    bool message_has_path = true;
  };
  // bytes returns a maker that writes the given content to a path. The content is captured by
  // value, so each maker keeps its own copy.
  const auto bytes = [](std::string content) { return [content](const fs::path& p) { testing::write_file(p, content); }; };
  const std::vector<Case> cases = {
      {"notes.txt", bytes("anything"), FileFailure::Kind::Unsupported, {}, {},
       " is not a FileMaker .fp3/.fp5/.fp7/.fmp12 file"},
      {"missing.FP5", [](const fs::path&) {}, FileFailure::Kind::Failed, {}, {}, ": No such file or directory"},
      {"folder.fp5", [](const fs::path& p) { fs::create_directory(p); }, FileFailure::Kind::Failed, {}, {},
       ": Is a directory"},
      {"empty.fp5", bytes(""), FileFailure::Kind::Failed, {}, {}, " is too short to be a FileMaker database"},
      {"ten.fp5", bytes(std::string(10, '\0')), FileFailure::Kind::Failed, {}, {},
       " is too short to be a FileMaker database"},
      // A pipe must not hang the read: it is opened without blocking and reads as empty.
      {"pipe.fp5", [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, FileFailure::Kind::Failed, {},
       {}, " is too short to be a FileMaker database"},
      {"plain.fp5", bytes(std::string(2000, 'x')), FileFailure::Kind::Failed, {}, {},
       " does not carry the FileMaker signature"},
      {"new.fmp12",
       [](const fs::path& p) {
         // The header carries the newer-family marker and a creator string. Family and creator are
         // still reported although the file is refused.
         testing::write_file(p, as_text(fixtures::BlockFile().creator(fixtures::ascii("Pro 12.0")).fp7_header().bytes()));
       },
       FileFailure::Kind::Unsupported, fmp::Family::Fp7Fmp12, "Pro 12.0", kFp7Message, false},
      {"locked.fp5",
       [](const fs::path& p) {
         // A valid older-family header with min_blocks(6) and no fields or rows, which is expected
         // to be classed Protected.
         testing::write_file(p, as_text(fixtures::BlockFile().creator(fixtures::ascii("Pro 5.0")).min_blocks(6).bytes()));
       },
       FileFailure::Kind::Protected, fmp::Family::Fp3Fp5, "Pro 5.0", kNothingReadableMessage, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / c.name;
    c.make(path);
    // 5 rows means a preview, and an empty optional means a full export.
    for (const auto rows : {std::optional<std::size_t>(5), std::optional<std::size_t>()}) {
      const FileFailure failure = failure_of(recover_file_inner(path, dir / "out", rows));
      EXPECT_EQ(failure.kind, c.kind);
      EXPECT_EQ(failure.family, c.family);
      EXPECT_EQ(failure.creator, c.creator);
      EXPECT_EQ(failure.message, c.message_has_path ? path.string() + c.message_after_path : c.message_after_path);
    }
  }
  // No case may create the output folder, whether the failure comes early or late.
  EXPECT_FALSE(fs::exists(dir / "out"));
}

// The cases cover fewer records than asked, more than asked, a zero-row preview and an empty
// table. The number shown is the smaller of records and rows: 12 records with 5 rows shows 5, the
// last one being r5.
TEST(RecoverFile, PreviewShowsUpToTheAskedRows) {
  TempDir dir;
  struct Case {
    int records;
    std::size_t rows;
    std::size_t shown;
  };
  for (const Case c : {Case{3, 5, 3}, Case{12, 5, 5}, Case{12, 0, 0}, Case{0, 5, 0}}) {
    SCOPED_TRACE(std::to_string(c.records) + " records, " + std::to_string(c.rows) + " rows");
    // Each case rewrites the same path, replacing the previous database.
    write_database(dir / "Names.fp5", names_database(c.records));
    const RecoveredFile file = recovered_of(recover_file_inner(dir / "Names.fp5", dir / "out", c.rows));
    ASSERT_EQ(file.tables.size(), 1u);
    const TableSummary& table = file.tables[0];
    EXPECT_THAT(table.columns, ElementsAre("Name"));
    EXPECT_EQ(table.field_count, 1u);
    EXPECT_EQ(table.record_count, static_cast<std::size_t>(c.records));
    // A preview sets no CSV path, and further down no other artifact path either.
    EXPECT_FALSE(table.csv_path);
    ASSERT_EQ(table.sample_rows.size(), c.shown);
    if (c.shown > 0) {
      EXPECT_THAT(table.sample_rows.back(), ElementsAre("r" + std::to_string(c.shown)));
    }
    // The first limitation carries the shown and total counts, e.g. "5 of your 12 record(s)".
    EXPECT_EQ(file.limitations.at(0),
              "This is a preview: " + std::to_string(c.shown) + " of your " + std::to_string(c.records) +
                  " record(s) are shown here, and nothing has been saved to your computer. Running the full recovery "
                  "writes every record to CSV, Excel (.xlsx) and JSON, with a SCHEMA.txt of the layout and a recovery "
                  "report.");
    EXPECT_FALSE(file.artifacts.xlsx_path || file.artifacts.json_path || file.artifacts.schema_path);
  }
  EXPECT_FALSE(fs::exists(dir / "out"));  // a preview writes nothing anywhere
}

// The database adds a number field Age set only on the first record, a creator, and a block count
// word of 77 that does not match the file's size. Together these reach the optional sentences.
TEST(RecoverFile, PreviewSentencesWithCreatorAndSizeMismatch) {
  TempDir dir;
  Database database = names_database(2);
  database.fields.push_back({2, "Age", fixtures::number_type()});
  database.rows[0].values.push_back({2, "41"});
  database.creator = "Pro 5.0";
  database.damage.block_count_word = 77;
  write_database(dir / "Club.fp5", database);

  const RecoveredFile file = recovered_of(recover_file_inner(dir / "Club.fp5", dir / "out", 5));
  EXPECT_EQ(file.family, fmp::Family::Fp3Fp5);
  EXPECT_EQ(file.creator, "Pro 5.0");
  // The second record has no Age value, so its sample row ends with an empty field.
  EXPECT_THAT(file.tables.at(0).sample_rows, ElementsAre(ElementsAre("r1", "41"), ElementsAre("r2", "")));
  // The notes come in a fixed order: family, counts, character set, read-only, then the preview's
  // nothing-written sentence, followed by the creator and size-mismatch sentences this file
  // triggers.
  EXPECT_THAT(
      file.integrity_notes,
      ElementsAre(
          "Genuine FileMaker container detected: fp3/fp5 (FileMaker Pro 3-6 family) family.",
          "Read 1 table(s), 2 field definition(s), and 2 record(s) out of your file.",
          "Text is decoded from MacRoman (the original character set), so accented letters and symbols are preserved.",
          "Your original file was opened read-only and left exactly as it was.",
          "This was a look, not a recovery: no file has been written anywhere on your computer.",
          "File reports it was created by \"Pro 5.0\".",
          "The file's size does not match the block count its own index declares — it may be truncated or "
          "re-packed. What was readable is counted above; treat missing records as possible, not as proof they never "
          "existed."));
  // The second preview limitation lists what is not carried across.
  EXPECT_THAT(file.limitations.at(1),
              "Tables, field names and record values come across. Layouts, scripts, calculations, value lists, "
              "container (media) fields and relationships between tables are database behaviour and are not carried "
              "across.");
}

// Two fields have unrecognised type codes (Photo 0, Blob 7) beside the text and number fields.
// Name holds a comma and quotes, and record 2 has only a Photo value. A full export writes CSV,
// XLSX, JSON and SCHEMA.txt into out, named after the stem 'Shop.old', which keeps its inner dot.
TEST(RecoverFile, ExportWritesTheWholeSetWithItsSentences) {
  TempDir dir;
  Database database;
  database.creator = "Pro 5.0";
  database.fields = {{1, "Photo", fixtures::Bytes{0, 0}},
                     {2, "Name", fixtures::text_type()},
                     {3, "Blob", fixtures::Bytes{0, 7}},
                     {4, "Total", fixtures::number_type()}};
  database.rows = {{1, {{2, "Ann, \"A\""}, {4, "3.5"}}}, {2, {{1, "x"}}}};
  database.damage.block_count_word = 77;
  write_database(dir / "Shop.old.fp5", database);
  const fs::path out = dir / "out";

  const RecoveredFile file = recovered_of(recover_file_inner(dir / "Shop.old.fp5", out, std::nullopt));
  ASSERT_EQ(file.tables.size(), 1u);
  EXPECT_EQ(file.tables[0].csv_path, out / "Shop.old.csv");
  EXPECT_EQ(file.tables[0].field_count, 4u);
  EXPECT_EQ(file.tables[0].record_count, 2u);
  // A full export fills in no preview columns or sample rows.
  EXPECT_THAT(file.tables[0].columns, IsEmpty());
  EXPECT_THAT(file.tables[0].sample_rows, IsEmpty());
  EXPECT_EQ(file.artifacts.xlsx_path, out / "Shop.old.xlsx");
  EXPECT_EQ(file.artifacts.json_path, out / "Shop.old.json");
  EXPECT_EQ(file.artifacts.schema_path, out / "Shop.old.SCHEMA.txt");
  // Columns follow field order, and missing values are empty. Ann's value is quoted, with its
  // inner quotes doubled.
  EXPECT_EQ(testing::read_file(out / "Shop.old.csv"),
            "Photo,Name,Blob,Total\r\n,\"Ann, \"\"A\"\"\",,3.5\r\nx,,,\r\n");
  for (const char* name : {"Shop.old.xlsx", "Shop.old.json", "Shop.old.SCHEMA.txt"}) EXPECT_TRUE(fs::is_regular_file(out / name));
  // Compared with the preview, the export says "Recovered" instead of "Read" and drops the
  // nothing-written sentence. It also names the fields with unrecognised types and ends with the
  // export sentence.
  EXPECT_THAT(
      file.integrity_notes,
      ElementsAre(
          "Genuine FileMaker container detected: fp3/fp5 (FileMaker Pro 3-6 family) family.",
          "Recovered 1 table(s), 4 field definition(s), and 2 record(s).",
          "Text is decoded from MacRoman (the original character set), so accented letters and symbols are preserved.",
          "Your original file was opened read-only and left exactly as it was.",
          "File reports it was created by \"Pro 5.0\".",
          "The file's size does not match the block count its own index declares — it may be truncated or "
          "re-packed. What was readable is recovered above; treat missing records as possible, not as proof they "
          "never existed.",
          "Field type(s) recovered by name but with an unrecognised type code: Photo, Blob.",
          "Exported to CSV, XLSX (one sheet per table), and structured JSON, plus a human-readable SCHEMA.txt of the "
          "table/field layout. The JSON preserves each field's raw stored type record for audit; values are exported "
          "exactly as decoded."));
  // A full export has exactly two limitation sentences.
  EXPECT_THAT(file.limitations,
              ElementsAre("This release recovers tables, field names/types, and record values to CSV, XLSX, and JSON. "
                          "Layouts, scripts, calculations, value lists, container (media) fields, and inter-table "
                          "relationships are database *behaviour* and are not carried across.",
                          "Field values are recovered as text; only fields whose type is positively verified as a "
                          "number are written as numeric spreadsheet cells (and only when the value parses as a "
                          "number). No date/time reformatting is applied — stored values are exported verbatim."));
}

// Every field whose type code is neither text (1) nor number (2) is named, in field order, an
// empty name included.
TEST(RecoverFile, UnrecognisedTypeSentenceNamesEveryFieldInOrder) {
  // Builds a two-byte type record with the given code as its second byte. std::nullopt below means
  // the field has no type record at all.
  const auto code = [](std::uint8_t type_code) { return fixtures::Bytes{0, type_code}; };
  const auto sentence = [](const std::string& names) {
    return "Field type(s) recovered by name but with an unrecognised type code: " + names + ".";
  };
  struct Case {
    const char* what;
    std::vector<Field> fields;
    std::vector<std::string> sentences;
  };
  // Names are joined with ', ', so an empty name shows as nothing between separators: leading
  // gives ', Blob', trailing gives 'Photo, ', and alone it gives an empty list.
  const Case cases[] = {
      {"text and number only", {{1, "Name", code(1)}, {2, "Total", code(2)}}, {}},
      {"between known types", {{1, "Photo", code(0)}, {2, "Name", code(1)}, {3, "Blob", code(7)}},
       {sentence("Photo, Blob")}},
      {"no type record", {{1, "Untyped", std::nullopt}}, {sentence("Untyped")}},
      {"leading empty name", {{1, "", code(0)}, {2, "Name", code(1)}, {3, "Blob", code(7)}}, {sentence(", Blob")}},
      {"later empty name", {{1, "Photo", code(0)}, {2, "", code(7)}}, {sentence("Photo, ")}},
      {"only an empty name", {{1, "", code(9)}}, {sentence("")}},
  };
  TempDir dir;
  for (const auto& c : cases) {
    Database database;
    database.fields = c.fields;
    // Each case has its own source named after it, but all cases share one out folder.
    const fs::path source = dir / (std::string(c.what) + ".fp5");
    write_database(source, database);
    const RecoveredFile file = recovered_of(recover_file_inner(source, dir / "out", std::nullopt));
    std::vector<std::string> sentences;
    // Only notes starting with "Field type(s)" are kept, so an empty list means the sentence is
    // absent.
    for (const auto& note : file.integrity_notes) {
      if (note.starts_with("Field type(s)")) sentences.push_back(note);
    }
    EXPECT_EQ(sentences, c.sentences) << c.what;
  }
}

// An existing Names.csv in out keeps its content, and the CSV goes to 'Names (2).csv' instead.
TEST(RecoverFile, ExportTakesFreeNamesAndReplacesNothing) {
  TempDir dir;
  write_database(dir / "Names.fp5", names_database(2));
  const fs::path out = dir / "out";
  fs::create_directory(out);
  testing::write_file(out / "Names.csv", "keep me");

  const RecoveredFile file = recovered_of(recover_file_inner(dir / "Names.fp5", out, std::nullopt));
  EXPECT_EQ(file.tables.at(0).csv_path, out / "Names (2).csv");
  EXPECT_EQ(testing::read_file(out / "Names.csv"), "keep me");
  // The CSV holds the header, then one row per record, each ended by CRLF.
  EXPECT_EQ(testing::read_file(out / "Names (2).csv"), "Name\r\nr1\r\nr2\r\n");
}

TEST(RecoverFile, StemThatIsNotUtf8BecomesRecovered) {
  TempDir dir;
  const fs::path source = dir / "Caf\xE9.fp5";  // Latin-1 é
  write_database(source, names_database(1));
  // Every export name falls back to the stem 'recovered', not just the CSV.
  const RecoveredFile file = recovered_of(recover_file_inner(source, dir / "out", std::nullopt));
  EXPECT_EQ(file.tables.at(0).csv_path, dir / "out" / "recovered.csv");
  EXPECT_EQ(file.artifacts.xlsx_path, dir / "out" / "recovered.xlsx");
  EXPECT_EQ(file.artifacts.json_path, dir / "out" / "recovered.json");
  EXPECT_EQ(file.artifacts.schema_path, dir / "out" / "recovered.SCHEMA.txt");
}

TEST(RecoverFile, FailedWriteEndsTheFileAndKeepsWhatWasWritten) {
  TempDir dir;
  // With this stem every export name fits the file system's name limit of 255 bytes but
  // "<stem>.SCHEMA.txt", so the last write fails.
  const std::string stem(246, 'n');
  // 246 + 11 for '.SCHEMA.txt' is 257 bytes, over 255. The other names stay within it: '.csv'
  // gives 250, and '.xlsx' and '.json' give 251.
  write_database(dir / (stem + ".fp5"), names_database(2));
  const fs::path out = dir / "out";

  const FileFailure failure = failure_of(recover_file_inner(dir / (stem + ".fp5"), out, std::nullopt));
  EXPECT_EQ(failure.kind, FileFailure::Kind::Failed);
  EXPECT_FALSE(failure.family);
  EXPECT_FALSE(failure.creator);
  // The failure carries no family or creator, and its message names the SCHEMA.txt path with the
  // "File name too long" text.
  EXPECT_EQ(failure.message, (out / (stem + ".SCHEMA.txt")).string() + ": File name too long");
  for (const char* extension : {".csv", ".xlsx", ".json"}) EXPECT_TRUE(fs::is_regular_file(out / (stem + extension)));
  // The three files written before the failure stay, and nothing else is in out.
  EXPECT_EQ(std::distance(fs::directory_iterator(out), fs::directory_iterator()), 3);
}

TEST(RecoverFile, ReadsOnlyTheFirst256MiB) {
  TempDir dir;
  Database database = names_database(3);
  // The block count word that matches a file of exactly 256 MiB.
  database.damage.block_count_word = static_cast<std::uint32_t>((kMaxReadBytes - 2048) / 1024);
  const fs::path source = dir / "Huge.fp5";
  write_database(source, database);
  fs::resize_file(source, 300u << 20);  // sparse: 300 MiB without using the disk

  // The read stops at kMaxReadBytes, so the size seen matches the declared count and the 44 MiB
  // past it are ignored.
  const RecoveredFile file = recovered_of(recover_file_inner(source, dir / "out", 5));
  EXPECT_EQ(file.tables.at(0).record_count, 3u);
  // Five is the preview's fixed sentence count; names_database sets no creator, so no creator
  // sentence appears either.
  EXPECT_EQ(file.integrity_notes.size(), 5u);  // no size sentence: the reader saw exactly 256 MiB
}

// A table is kept when it has columns or records, so only the table with neither is dropped. The
// kept tables keep their order.
TEST(ExportableTables, DropsTablesWithoutColumnsAndRecords) {
  std::vector<fmp::Table> tables(3);
  tables[0].name = "empty";
  tables[1].name = "columns";
  tables[1].columns.push_back({"A", {}, 1, 1});
  tables[2].name = "records";
  tables[2].add_record({1, {{1, "x"}}});
  const auto kept = exportable_tables(tables);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[0].name, "columns");
  EXPECT_EQ(kept[1].name, "records");
}

}  // namespace
}  // namespace morvelan
