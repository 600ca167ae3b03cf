// The product manifest: the compiled-in copy, its layout and its schema.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "main/product_manifest.hpp"
#include "test_support.hpp"

namespace {

using morvelan::testing::read_file;
using morvelan::testing::run_python;

// MORVELAN_SOURCE_DIR is a macro holding the source tree root, so the tests read the checked-in
// product files whatever the working directory is.
const std::filesystem::path kProductDir = std::filesystem::path(MORVELAN_SOURCE_DIR) / "product";

TEST(ProductManifest, CompiledInCopyIsTheWholeDocument) {
  // The comparison is byte for byte, so any difference between product.json and the compiled-in
  // copy fails here, including whitespace or a missing trailing newline.
  EXPECT_EQ(morvelan_gui::product_manifest(), read_file(kProductDir / "product.json"));
}

TEST(ProductManifest, KeysValuesAndLayout) {
  // The script re-serialises the parsed manifest with two-space indent, literal non-ASCII and one
  // trailing newline, and requires that this rebuild the file text exactly. That pins key order
  // and formatting as well as values. Each assert's second operand becomes its message, and a
  // failed assert makes the interpreter exit nonzero.
  const auto result = run_python(R"(
import json, sys
text = open(sys.argv[1], encoding="utf-8").read()
manifest = json.loads(text)
assert text == json.dumps(manifest, indent=2, ensure_ascii=False) + "\n", "layout"
assert list(manifest) == ["$schema", "productName", "tagline", "identifier", "version", "sidecarName",
    "argsTemplates", "reportKind", "inputMode", "acceptedExtensions", "inputLabel", "inputHint",
    "limitations", "visualProof", "formatNotice", "brand", "dev"], list(manifest)
assert manifest["$schema"] == "./product.schema.json"
assert manifest["identifier"] == "com.stoneveil.morvelan" and manifest["version"] == "0.2.6"
words = ["--input", "{input}", "--report", "{report}", "--export-dir", "{exportDir}"]
assert manifest["argsTemplates"] == {"preview": words + ["--preview-rows", "5"], "export": words}
assert manifest["acceptedExtensions"] == ["fp3", "FP3", "fp5", "FP5"]
assert len(manifest["limitations"]) == 4
assert list(manifest["brand"].items()) == [("vendor", "Stoneveil"), ("endorsement", "by Stoneveil"), ("tint", "#3f6f5a")]
assert list(manifest["dev"]) == ["sourceRepo", "cliPath", "samplePath"]
assert manifest["dev"]["samplePath"] == "sample/Contacts.fp5"
print("ok")
)",
                                 {(kProductDir / "product.json").string()});
  // A failed Python assert gives a nonzero exit code, and the attached output carries the assert
  // message.
  EXPECT_EQ(result.exit_code, 0) << result.output;
}

TEST(ProductManifest, ValidatesAgainstItsSchemaWhichRejectsBrokenCopies) {
  // The import is probed first so that a missing jsonschema module skips this test instead of
  // failing it.
  if (run_python("import jsonschema").exit_code != 0) {
    GTEST_SKIP() << "python3-jsonschema is not installed";
  }
  // The script checks the schema itself against draft 2020-12 and then validates the manifest. It
  // then requires rejection of six mutated deep copies: no export template, a non-string template
  // word, inputMode "files", tint "green", an extra top-level key, and no dev.samplePath. The deep
  // copy keeps each mutation out of the next case.
  const auto result = run_python(R"(
import copy, json, sys
from jsonschema import Draft202012Validator
manifest = json.load(open(sys.argv[1], encoding="utf-8"))
schema = json.load(open(sys.argv[2], encoding="utf-8"))
Draft202012Validator.check_schema(schema)
validator = Draft202012Validator(schema)
validator.validate(manifest)
def broken(change):
    copied = copy.deepcopy(manifest)
    change(copied)
    return copied
for bad in [
    broken(lambda m: m["argsTemplates"].pop("export")),
    broken(lambda m: m["argsTemplates"]["preview"].append(5)),
    broken(lambda m: m.update(inputMode="files")),
    broken(lambda m: m["brand"].update(tint="green")),
    broken(lambda m: m.update(unknownKey=1)),
    broken(lambda m: m["dev"].pop("samplePath")),
]:
    assert not validator.is_valid(bad), bad
print("ok")
)",
                                 {(kProductDir / "product.json").string(), (kProductDir / "product.schema.json").string()});
  // A nonzero exit means the schema was malformed, the manifest failed to validate, or a broken
  // copy was accepted.
  EXPECT_EQ(result.exit_code, 0) << result.output;
}

}  // namespace
