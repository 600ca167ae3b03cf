#pragma once
// The run_rescue command: one preview or export run of the engine, with the staging folder,
// the refusal of a non-empty export folder and the SHA-256 integrity check.

#include <cstdint>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "main/engine_outcome.hpp"
#include "main/folder_rules.hpp"
#include "main/integrity.hpp"

namespace morvelan_gui {

inline constexpr const char* kReportFileName = "recovery-report.json";
inline constexpr const char* kPreviewExportFolderName = "exports";

// The call's arguments, as the page sends them.
struct RescueArgs {
  std::string input_path;
  std::optional<std::string> export_dir;  // its presence alone makes the call an exporting call
  std::string phase;                      // "preview" or "export": chooses the template only
  bool overwrite_confirmed = false;
};

struct RescueResult {
  std::int32_t exit_code = 0;
  std::string report_json;  // the report file's text; empty when it cannot be read
  std::string stderr;
  std::string stdout;
  std::string export_dir;  // the "exportDir" argument for an exporting call, else empty
  IntegrityCheck integrity;
};

// Keys in the order "exitCode", "reportJson", "stderr", "stdout", "exportDir", "integrity".
void to_json(nlohmann::ordered_json& out, const RescueResult& result);

// Runs the engine on the filled-in argument words.
using EngineRunner = std::function<EngineOutcome(std::span<const std::string>)>;

// The whole command with the given engine runner.
// The result, or the one sentence that failed the call before the engine ran.
Answer<RescueResult> run_rescue_inner(const RescueArgs& args, const EngineRunner& run_engine);

// The command with the in-process engine runner.
Answer<RescueResult> run_rescue(const RescueArgs& args);

// The refusal text naming the first entry of a non-empty export folder whose name does not
// begin with "."; nothing when not exporting, confirmed, no folder, or it cannot be listed.
std::optional<std::string> refuse_if_destination_not_empty(bool exporting, bool overwrite_confirmed,
                                                           const std::optional<std::string>& export_dir);

// The template's words with their own "{input}", "{report}" and "{exportDir}" placeholders
// replaced; placeholder text inside the substituted paths is left as it is.
std::vector<std::string> fill_template(std::span<const std::string> words, std::string_view input,
                                       std::string_view report, std::string_view export_dir);

}  // namespace morvelan_gui
