#pragma once
// The engine's argument words for a run phase, read from the product manifest.

#include <string>
#include <string_view>
#include <vector>

#include "main/folder_rules.hpp"

namespace morvelan_gui {

using Words = std::vector<std::string>;

// What the back end reads of the manifest: "argsTemplates" with its "preview" and "export" lists.
struct ArgsTemplates {
  Words preview;
  Words export_;
};

struct ManifestArgs {
  ArgsTemplates args_templates;
};

// Reads "argsTemplates" from a manifest text by the strict rules: one object, "argsTemplates"
// once, holding "preview" and "export" once each as lists of strings; other keys are skipped
// but must be well-formed; only JSON blanks may follow the document. The failure is the
// reader's message, naming what is wrong and its line and column.
Answer<ManifestArgs> read_manifest_args(std::string_view manifest_text);

// The template words (placeholders unfilled) of "preview" or "export" (matched exactly) from the compiled-in manifest, read anew
// on every call. Fails with "internal: product manifest is malformed: ..." or
// "internal: unknown run phase \"...\"".
Answer<Words> args_template_for(std::string_view phase);

// The same, from a given manifest text.
Answer<Words> args_template_from(std::string_view manifest_text, std::string_view phase);

// The phase in double quotes with quotes, backslashes and unprintable characters escaped.
std::string quoted_debug_text(std::string_view text);

}  // namespace morvelan_gui
