/*
 * Tests report_text, which renders a RecoveryReport and its FileReports as a JSON document of
 * fixed layout, and escape_json, which escapes each string placed in it. The top-level keys, each
 * file's keys and each table's keys come in a fixed order, with one table per line and null for
 * unset optional values. Two builders supply a recovered preview entry and a failed entry. The
 * layout tests compare whole texts, and a last test has Python's json parser read back hostile
 * strings.
 */
#include "report.hpp"

#include <gtest/gtest.h>

#include "test_support.hpp"

namespace morvelan {
namespace {

using testing::TempDir;

// The family text as a FileReport carries it.
const std::string kFamily = "fp3/fp5 (FileMaker Pro 3-6 family)";

// A recovered preview entry with two tables and no CSV paths. The second table has a column but no
// sample rows, so an empty sample_rows array is rendered too.
FileReport recovered_preview_entry() {
  FileReport file;
  file.source_path = "in/Contacts.fp5";
  file.status = FileStatus::Recovered;
  file.family = kFamily;
  file.creator = "Pro 5.0";
  file.tables = {
      {"Contacts", 2, 12, std::nullopt, {"Name", "City"}, {{"Ann", "Oslo"}, {"Bo", ""}}},
      {"Empty", 1, 0, std::nullopt, {"Note"}, {}},
  };
  file.integrity_notes = {"Read 2 table(s).", "Left as it was."};
  file.limitations = {"This is a preview."};
  return file;
}

// A failed entry with source_modified and an error set but no family, creator or tables, which
// then render as null and [].
FileReport failed_entry() {
  FileReport file;
  file.source_path = "in/short.fp5";
  file.status = FileStatus::Failed;
  file.integrity_notes = {"Malformed or hostile input was rejected without panic."};
  file.limitations = {"No recovery attempted after validation failure."};
  file.source_modified = true;
  file.error = "in/short.fp5 is too short to be a FileMaker database";
  return file;
}

// The tool and version are not set on the report, yet they appear in the output. Each file object
// ends with the artifact paths and the error, each null when unset.
TEST(ReportText, PreviewDocumentLayout) {
  RecoveryReport report;
  report.input = "in";
  report.export_dir = "out";
  report.generated_unix_seconds = 1765890000;
  report.preview = true;
  report.files = {recovered_preview_entry(), failed_entry()};

  EXPECT_EQ(report_text(report),
            "{\n"
            "  \"tool\": \"Morvelan\",\n"
            "  \"version\": \"0.2.6\",\n"
            "  \"input\": \"in\",\n"
            "  \"export_dir\": \"out\",\n"
            "  \"generated_unix_seconds\": 1765890000,\n"
            "  \"preview\": true,\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"source_path\": \"in/Contacts.fp5\",\n"
            "      \"status\": \"recovered\",\n"
            "      \"family\": \"fp3/fp5 (FileMaker Pro 3-6 family)\",\n"
            "      \"creator\": \"Pro 5.0\",\n"
            "      \"tables\": [\n"
            "        {\"name\": \"Contacts\", \"field_count\": 2, \"record_count\": 12, \"csv_path\": null, "
            "\"columns\": [\"Name\", \"City\"], \"sample_rows\": [[\"Ann\", \"Oslo\"], [\"Bo\", \"\"]]},\n"
            "        {\"name\": \"Empty\", \"field_count\": 1, \"record_count\": 0, \"csv_path\": null, "
            "\"columns\": [\"Note\"], \"sample_rows\": []}\n"
            "      ],\n"
            "      \"integrity_notes\": [\"Read 2 table(s).\", \"Left as it was.\"],\n"
            "      \"limitations\": [\"This is a preview.\"],\n"
            "      \"source_modified\": false,\n"
            "      \"xlsx_path\": null,\n"
            "      \"json_path\": null,\n"
            "      \"schema_path\": null,\n"
            "      \"error\": null\n"
            "    },\n"
            "    {\n"
            "      \"source_path\": \"in/short.fp5\",\n"
            "      \"status\": \"failed\",\n"
            "      \"family\": null,\n"
            "      \"creator\": null,\n"
            "      \"tables\": [],\n"
            "      \"integrity_notes\": [\"Malformed or hostile input was rejected without panic.\"],\n"
            "      \"limitations\": [\"No recovery attempted after validation failure.\"],\n"
            "      \"source_modified\": true,\n"
            "      \"xlsx_path\": null,\n"
            "      \"json_path\": null,\n"
            "      \"schema_path\": null,\n"
            "      \"error\": \"in/short.fp5 is too short to be a FileMaker database\"\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

// generated_unix_seconds and preview are left unset and render as 0 and false. A table with a CSV
// path but no preview data renders empty columns and sample_rows arrays.
TEST(ReportText, ExportDocumentLayout) {
  FileReport file;
  file.source_path = "/data/Orders.fp5";
  file.status = FileStatus::Recovered;
  file.family = kFamily;
  // The numbered CSV name is copied as it stands.
  file.tables = {{"Orders", 3, 2, "/out/Orders (2).csv", {}, {}}};
  file.xlsx_path = "/out/Orders.xlsx";
  file.json_path = "/out/Orders.json";
  file.schema_path = "/out/Orders.SCHEMA.txt";

  RecoveryReport report;
  report.input = "/data/Orders.fp5";
  report.export_dir = "/out";
  report.files = {file};

  EXPECT_EQ(report_text(report),
            "{\n"
            "  \"tool\": \"Morvelan\",\n"
            "  \"version\": \"0.2.6\",\n"
            "  \"input\": \"/data/Orders.fp5\",\n"
            "  \"export_dir\": \"/out\",\n"
            "  \"generated_unix_seconds\": 0,\n"
            "  \"preview\": false,\n"
            "  \"files\": [\n"
            "    {\n"
            "      \"source_path\": \"/data/Orders.fp5\",\n"
            "      \"status\": \"recovered\",\n"
            "      \"family\": \"fp3/fp5 (FileMaker Pro 3-6 family)\",\n"
            "      \"creator\": null,\n"
            "      \"tables\": [\n"
            "        {\"name\": \"Orders\", \"field_count\": 3, \"record_count\": 2, "
            "\"csv_path\": \"/out/Orders (2).csv\", \"columns\": [], \"sample_rows\": []}\n"
            "      ],\n"
            "      \"integrity_notes\": [],\n"
            "      \"limitations\": [],\n"
            "      \"source_modified\": false,\n"
            "      \"xlsx_path\": \"/out/Orders.xlsx\",\n"
            "      \"json_path\": \"/out/Orders.json\",\n"
            "      \"schema_path\": \"/out/Orders.SCHEMA.txt\",\n"
            "      \"error\": null\n"
            "    }\n"
            "  ]\n"
            "}\n");
}

// With no files, the array still opens and closes on separate lines, and the closing bracket is
// indented two spaces.
TEST(ReportText, EmptyFileList) {
  RecoveryReport report;
  report.input = "folder";
  report.export_dir = "out";
  report.generated_unix_seconds = 42;
  EXPECT_EQ(report_text(report),
            "{\n"
            "  \"tool\": \"Morvelan\",\n"
            "  \"version\": \"0.2.6\",\n"
            "  \"input\": \"folder\",\n"
            "  \"export_dir\": \"out\",\n"
            "  \"generated_unix_seconds\": 42,\n"
            "  \"preview\": false,\n"
            "  \"files\": [\n"
            "  ]\n"
            "}\n");
}

TEST(EscapeJson, EscapesByTheOneRule) {
  const std::pair<std::string, std::string> cases[] = {
      {"say \"hi\"", "say \\\"hi\\\""},
      {"C:\\dir", "C:\\\\dir"},
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {std::string("\x01\x08\x0b\x0c\x1f", 5), "\\u0001\\u0008\\u000b\\u000c\\u001f"},
      {std::string("nul\0!", 5), "nul\\u0000!"},
      {"\x7f", "\\u007f"},
      {"\xC2\x80 \xC2\x9F \xC2\xA0", "\\u0080 \\u009f \xC2\xA0"},  // C1 controls escaped, NBSP kept
      {"caf\xC3\xA9 a/b \xE2\x80\xA8 \xF0\x9F\x98\x80", "caf\xC3\xA9 a/b \xE2\x80\xA8 \xF0\x9F\x98\x80"},
      {"bad \xFF byte", "bad \xEF\xBF\xBD byte"},
  };
  // The input is streamed on failure so the failing case shows.
  for (const auto& [text, escaped] : cases) EXPECT_EQ(escape_json(text), escaped) << text;
}

// Hostile names and values survive a round trip through Python's JSON parser.
TEST(ReportText, HostileTextsParseBackWithPython) {
  // One string holds quote, backslash, slash, CR, LF, tab, control bytes and non-ASCII text, and
  // ends with a NUL. The NUL is appended separately because a std::string built from a literal
  // would stop at it.
  const std::string hostile = std::string("q\"b\\s/\n\r\t\x01\x1f\x7f\xC2\x80\xC2\x9F\xC2\xA0 \xE2\x80\xA8 \xF0\x9F\x98\x80 ") +
                              std::string(1, '\0') + "end";
  FileReport file = recovered_preview_entry();
  // The invalid bytes in the source path must read back as replacement characters.
  file.source_path = "in/\xFF\xFE" "odd\n.fp5";
  file.creator = hostile;
  file.tables[0].name = hostile;
  file.tables[0].columns = {hostile, ""};
  file.tables[0].sample_rows = {{hostile, "\r\n"}};
  file.integrity_notes = {hostile};
  file.error = hostile;

  RecoveryReport report;
  // The script expects these two bytes to read back as two replacement characters.
  report.input = "in/\xC0\x80";
  // A backslash and a quote in the export folder must survive escaping.
  report.export_dir = "out\\\"";
  report.preview = true;
  report.files = {file, failed_entry()};

  TempDir dir;
  const auto path = dir / "report.json";
  testing::write_file(path, report_text(report));
  // The hostile text is also written raw to a second file, so Python compares against its exact
  // bytes.
  testing::write_file(dir / "hostile.bin", hostile);

  const auto result = testing::run_python(
      "import json, sys\n"
      "doc = json.load(open(sys.argv[1], encoding='utf-8'))\n"
      "h = open(sys.argv[2], 'rb').read().decode('utf-8')\n"
      "f = doc['files'][0]\n"
      "t = f['tables'][0]\n"
      "assert list(doc) == ['tool', 'version', 'input', 'export_dir', 'generated_unix_seconds', 'preview', 'files']\n"
      "assert list(f) == ['source_path', 'status', 'family', 'creator', 'tables', 'integrity_notes',\n"
      "                   'limitations', 'source_modified', 'xlsx_path', 'json_path', 'schema_path', 'error']\n"
      "assert list(t) == ['name', 'field_count', 'record_count', 'csv_path', 'columns', 'sample_rows']\n"
      "assert doc['input'] == 'in/\\ufffd\\ufffd', doc['input']\n"
      "assert doc['export_dir'] == 'out\\\\\"'\n"
      "assert f['source_path'] == 'in/\\ufffd\\ufffdodd\\n.fp5', f['source_path']\n"
      "assert f['creator'] == h and t['name'] == h and f['error'] == h\n"
      "assert t['columns'] == [h, ''] and t['sample_rows'] == [[h, '\\r\\n']]\n"
      "assert f['integrity_notes'] == [h]\n"
      "assert doc['files'][1]['family'] is None and doc['files'][1]['tables'] == []\n"
      "print('ok')\n",
      {path.string(), (dir / "hostile.bin").string()});
  // Python's output is streamed on failure, so an assertion's message is visible.
  EXPECT_EQ(result.exit_code, 0) << result.output;
  EXPECT_EQ(result.output, "ok\n");

  const std::string text = testing::read_file(path);
  // Escaping must leave no raw CR or NUL in the text, and no line may end in a space.
  EXPECT_EQ(text.find('\r'), std::string::npos);
  EXPECT_EQ(text.find(std::string(1, '\0')), std::string::npos);
  EXPECT_EQ(text.find(" \n"), std::string::npos);
}

}  // namespace
}  // namespace morvelan
