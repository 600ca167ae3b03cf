// The engine's argument templates read from the product manifest.

#include "main/args_template.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace {

using morvelan_gui::Answer;
using morvelan_gui::args_template_for;
using morvelan_gui::args_template_from;
using morvelan_gui::Failure;
using morvelan_gui::Words;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// The export template as the shipped manifest gives it; preview is this list followed by
// "--preview-rows" "5".
const Words kExportWords = {"--input", "{input}", "--report", "{report}", "--export-dir", "{exportDir}"};

// Records a non-fatal failure and yields an empty list when the answer is a failure, so the
// comparisons that follow still run.
Words words_of(const Answer<Words>& answer) {
  if (const auto* failure = std::get_if<Failure>(&answer)) {
    ADD_FAILURE() << failure->text;
    return {};
  }
  return std::get<Words>(answer);
}

// The mirror of words_of: a successful answer is what gets reported as the test failure.
std::string failure_of(const Answer<Words>& answer) {
  if (const auto* failure = std::get_if<Failure>(&answer)) return failure->text;
  ADD_FAILURE() << "expected a failure";
  return {};
}

TEST(ArgsTemplate, ShippedManifestGivesBothTemplates) {
  Words preview = kExportWords;
  preview.insert(preview.end(), {"--preview-rows", "5"});
  EXPECT_EQ(words_of(args_template_for("preview")), preview);
  EXPECT_EQ(words_of(args_template_for("export")), kExportWords);
}

// Changing one returned list must not change what the next call returns.
TEST(ArgsTemplate, EachCallGivesItsOwnList) {
  Words first = words_of(args_template_for("export"));
  first[1] = "/changed";
  EXPECT_EQ(words_of(args_template_for("export")), kExportWords);
}

// Phase names match exactly, so case and trailing blanks count. The refusal quotes the given text:
// quotes, backslashes and control characters are escaped, and plain accented text stays as it is.
TEST(ArgsTemplate, OtherPhasesAreRefusedWithTheirQuotedText) {
  const struct {
    std::string phase;
    std::string shown;
  } cases[] = {
      {"Preview", R"("Preview")"},
      {"EXPORT", R"("EXPORT")"},
      {"preview ", R"("preview ")"},
      {"", R"("")"},
      {"a\"b\\c\nd", R"("a\"b\\c\nd")"},
      {std::string("\t\r\0x", 4), R"("\t\r\0x")"},
      {"it's café", R"("it's café")"},
      {"e\xCC\x81\x07\xC2\x85", R"("e\u{301}\u{7}\u{85}")"},
      {"\xE2\x80\x8B\xEF\xBB\xBF", R"("\u{200b}\u{feff}")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure_of(args_template_for(c.phase)), "internal: unknown run phase " + c.shown) << c.shown;
  }
}

// A manifest around the given "argsTemplates" value.
std::string manifest_with(const std::string& templates) {
  // Only "argsTemplates" matters to the reader; the product name is padding.
  return R"({"productName": "Morvelan", "argsTemplates": )" + templates + "}";
}

TEST(ArgsTemplate, ReadsStrictlyButSkipsUnknownKeys) {
  const std::string words = R"(["--input", "{input}"])";
  const struct {
    std::string name;
    std::string manifest;
  } readable[] = {
      {"other order, unknown keys of every kind at both levels",
       R"({"dev": {"a": [1, {"b": null}]}, "argsTemplates": {"Preview": 1, "export": )" + words +
           R"(, "x": [[], {}], "preview": )" + words + R"(, "y": true}, "n": -1.5e3, "s": "\u00e9"})"},
      {"blanks after the document", manifest_with(R"({"preview": [], "export": []})") + " \t\r\n"},
      {"empty lists", manifest_with(R"({"preview": [], "export": []})")},
  };
  // Keys other than the two phases are skipped whatever their value, key order is free, white
  // space after the document is allowed, and empty lists are valid templates.
  for (const auto& c : readable) {
    EXPECT_TRUE(std::holds_alternative<Words>(args_template_from(c.manifest, "export"))) << c.name;
  }
  // The preview list comes from its own key, not from the unknown "Preview" key that differs from
  // it only by case.
  EXPECT_EQ(words_of(args_template_from(readable[0].manifest, "preview")), Words({"--input", "{input}"}));
}

TEST(ArgsTemplate, MalformedManifestsFailEveryPhaseWithTheReadersMessage) {
  const std::string lists = R"("preview": [], "export": [])";
  const struct {
    std::string manifest;
    std::string message;
  } cases[] = {
      {manifest_with(R"({"preview": []})"), R"(missing key "export" in struct ArgsTemplates at line 1)"},
      {R"({"productName": "x"})", R"(missing key "argsTemplates" in struct ManifestArgs at line 1)"},
      {manifest_with("{" + lists + "}, \"argsTemplates\": {" + lists + "}"),
       R"(duplicate key "argsTemplates" in struct ManifestArgs)"},
      {manifest_with(R"({"preview": [], "preview": [], "export": []})"),
       R"(duplicate key "preview" in struct ArgsTemplates)"},
      {"[]", "invalid type: array, expected struct ManifestArgs at line 1, column 1"},
      {manifest_with(R"("words")"), "invalid type: string, expected struct ArgsTemplates"},
      {manifest_with(R"({"preview": {}, "export": []})"), "invalid type: object, expected a list of strings"},
      {manifest_with(R"({"preview": ["a", 5], "export": []})"), "invalid type: number, expected a string"},
      {manifest_with(R"({"preview": [["a"]], "export": []})"), "invalid type: array, expected a string"},
      {manifest_with("{" + lists + "}") + " x", "expected end of input"},
      {manifest_with("{" + lists + "}") + "{}", "expected end of input"},
      {manifest_with("{" + lists + R"(, "skipped": [1,]})"), "syntax error"},
      {manifest_with("{" + lists + "}") + " // note", "syntax error"},
      {"", "unexpected end of input"},
  };
  for (const auto& c : cases) {
    // Even the unknown phase "other" gets the malformed-manifest message, so the manifest is read
    // before the phase is looked up.
    for (const char* phase : {"preview", "export", "other"}) {
      const std::string text = failure_of(args_template_from(c.manifest, phase));
      // Each failure carries the common prefix, the reader's own words and a position. Trailing
      // commas and comments are syntax errors, so the reader takes strict JSON.
      EXPECT_THAT(text, StartsWith("internal: product manifest is malformed: ")) << c.manifest;
      EXPECT_THAT(text, HasSubstr(c.message)) << c.manifest;
      EXPECT_THAT(text, HasSubstr("line ")) << c.manifest;
    }
  }
}

TEST(ArgsTemplate, MessageNamesLineAndColumnOfTheFault) {
  const std::string manifest =
      "{\n"
      "  \"argsTemplates\": {\n"
      "    \"preview\": [],\n"
      "    \"preview\": [],\n"
      "    \"export\": []\n"
      "  }\n"
      "}\n";
  // Column 13 is the closing quote of the repeated "preview" key, after four spaces and the nine
  // characters of the quoted name.
  EXPECT_EQ(failure_of(args_template_from(manifest, "preview")),
            "internal: product manifest is malformed: duplicate key \"preview\" in struct ArgsTemplates at "
            "line 4, column 13");
}

}  // namespace
