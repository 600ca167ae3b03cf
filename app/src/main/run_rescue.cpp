/*
 * Runs one rescue for the page. run_rescue_inner resolves the staging folder, fetches the phase's
 * argument template, and refuses a missing input or an occupied export folder. It then wipes and
 * recreates staging, fills the template with the input, report and export paths, and hands the
 * words to the engine runner between two input digests. make_result reads the report the engine
 * left in staging and packs it with the exit code, texts and integrity check into a RescueResult.
 * Its to_json gives the page's camel-case keys.
 */
#include "main/run_rescue.hpp"

#include <array>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>
#include <utility>

#include "main/app_data.hpp"
#include "main/args_template.hpp"
#include "main/engine_runner.hpp"
#include "text.hpp"

namespace morvelan_gui {

namespace fs = std::filesystem;

namespace {

// A path the system can be given: a text holding a NUL byte would name a shorter path.
std::optional<fs::path> usable_path(std::string_view text) {
  if (text.find('\0') != std::string_view::npos) return std::nullopt;
  return fs::path(text);
}

// True when the system can read the item's metadata, symbolic links followed.
bool item_exists(std::string_view path_text) {
  const auto path = usable_path(path_text);
  std::error_code error;
  // False for a text holding a NUL byte, or when the metadata query reports an error.
  return path && fs::status(*path, error).type() != fs::file_type::none && !error;
}

// Creates the folder with any missing parents; the system's description of a failure.
std::optional<std::string> create_folder(const std::optional<fs::path>& folder) {
  // A path the system cannot be given is reported as an invalid-argument error.
  if (!folder) return std::make_error_code(std::errc::invalid_argument).message();
  std::error_code error;
  fs::create_directories(*folder, error);
  if (error) return error.message();
  return std::nullopt;
}

// The whole file as UTF-8 text; empty when it is missing, unreadable or not valid UTF-8.
std::string read_utf8_text(const fs::path& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return {};
  std::string text{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  // Invalid UTF-8 gives the same empty text as a missing file, so reportJson holds valid UTF-8 or
  // nothing.
  if (file.bad() || !morvelan::is_valid_utf8(text)) return {};
  return text;
}

// Removes the staging folder with everything in it (a missing one is normal) and creates it
// again; the system's description of a failure to create it.
std::optional<std::string> recreate_folder(const fs::path& folder) {
  std::error_code ignored;
  // Removal errors are ignored; only a failure to create the folder afterwards is reported.
  fs::remove_all(folder, ignored);
  return create_folder(folder);
}

RescueResult make_result(const RescueArgs& args, EngineOutcome outcome, IntegrityCheck integrity,
                         const fs::path& report_path) {
  RescueResult result;
  result.exit_code = outcome.exit_code;
  // Read after the run from the freshly recreated staging folder, so a report from an earlier run
  // cannot show up here.
  result.report_json = read_utf8_text(report_path);
  result.stderr = morvelan::lossy_utf8(outcome.stderr);
  result.stdout = morvelan::lossy_utf8(outcome.stdout);
  // A preview run has no export folder and reports an empty exportDir.
  result.export_dir = args.export_dir.value_or("");
  result.integrity = std::move(integrity);
  return result;
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const RescueResult& result) {
  out = nlohmann::ordered_json::object();
  out["exitCode"] = result.exit_code;
  out["reportJson"] = result.report_json;
  out["stderr"] = result.stderr;
  out["stdout"] = result.stdout;
  out["exportDir"] = result.export_dir;
  out["integrity"] = result.integrity;
}

std::optional<std::string> refuse_if_destination_not_empty(bool exporting, bool overwrite_confirmed,
                                                           const std::optional<std::string>& export_dir) {
  // There is nothing to check for a preview, a confirmed overwrite or a missing folder name; a
  // path holding a NUL byte is let through as well.
  if (!exporting || overwrite_confirmed || !export_dir) return std::nullopt;
  const auto folder = usable_path(*export_dir);
  if (!folder) return std::nullopt;
  std::error_code error;
  // A folder that does not exist yet sets error, so the loop never runs and the run is allowed.
  fs::directory_iterator entries(*folder, error);
  // A listing that breaks off part-way ends the walk: the entries after it cannot be read.
  for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
    const std::string name = morvelan::path_text(entries->path().filename());
    // Hidden entries such as ".DS_Store" do not count as content; the first visible entry found is
    // named in the refusal.
    if (name.starts_with(".")) continue;
    return "That folder already has something in it (for example \xE2\x80\x9C" + name +
           "\xE2\x80\x9D), and saving here would write over files with the same names. Nothing has been "
           "changed. Choose an empty folder \xE2\x80\x94 a brand-new one is perfect \xE2\x80\x94 or confirm "
           "you're happy to write into this one.";
  }
  return std::nullopt;
}

std::vector<std::string> fill_template(std::span<const std::string> words, std::string_view input,
                                       std::string_view report, std::string_view export_dir) {
  const std::array<std::pair<std::string_view, std::string_view>, 3> placeholders = {{
      {"{input}", input},
      {"{report}", report},
      {"{exportDir}", export_dir},
  }};
  std::vector<std::string> filled;
  filled.reserve(words.size());
  for (const std::string& word : words) {
    std::string out;
    for (std::size_t at = 0; at < word.size();) {
      bool replaced = false;
      for (const auto& [placeholder, value] : placeholders) {
        // At each position the three placeholders are tried in order, and an inserted value is not
        // scanned again. For example "--out={exportDir}/x" with export folder "/e" becomes
        // "--out=/e/x".
        if (std::string_view(word).substr(at).starts_with(placeholder)) {
          out += value;
          at += placeholder.size();
          replaced = true;
          break;
        }
      }
      // Text outside a placeholder, including an unmatched "{", is copied one byte at a time.
      if (!replaced) out += word[at++];
    }
    filled.push_back(std::move(out));
  }
  return filled;
}

Answer<RescueResult> run_rescue_inner(const RescueArgs& args, const EngineRunner& run_engine) {
  const AppDataResolution app_data = app_data_dir();
  if (const auto* failure = std::get_if<std::string>(&app_data)) {
    return Failure{"Could not resolve a working folder: " + *failure};
  }
  const fs::path staging = std::get<fs::path>(app_data) / kStagingFolderName;

  Answer<Words> words = args_template_for(args.phase);
  if (auto* failure = std::get_if<Failure>(&words)) return std::move(*failure);

  const bool exporting = args.export_dir.has_value();
  if (!item_exists(args.input_path)) return Failure{"The chosen item no longer exists: " + args.input_path};
  // Both refusals come before staging is wiped or any folder is created, so a refused call leaves
  // the disk as it was.
  if (auto refusal = refuse_if_destination_not_empty(exporting, args.overwrite_confirmed, args.export_dir)) {
    return Failure{std::move(*refusal)};
  }

  if (auto failure = recreate_folder(staging)) return Failure{"Could not prepare the working folder: " + *failure};
  const fs::path report_path = staging / kReportFileName;

  // The engine takes paths as bytes: the folders' own, even where they are not UTF-8.
  std::string export_dir_bytes;
  if (exporting) {
    if (auto failure = create_folder(usable_path(*args.export_dir))) {
      return Failure{"Could not create the export folder: " + *failure};
    }
    export_dir_bytes = *args.export_dir;
  } else {
    // A preview still gets an export folder, inside staging, so the template's {exportDir} always
    // has a value.
    const fs::path preview_exports = staging / kPreviewExportFolderName;
    if (auto failure = create_folder(preview_exports)) return Failure{"Could not prepare the preview folder: " + *failure};
    export_dir_bytes = preview_exports.native();
  }

  const std::vector<std::string> engine_words =
      fill_template(std::get<Words>(words), args.input_path, report_path.native(), export_dir_bytes);

  const fs::path input(args.input_path);
  // The two digests bracket only the engine call.
  const std::optional<std::string> before = digest_before_run(input);
  EngineOutcome outcome = run_engine(engine_words);
  IntegrityCheck integrity = check_after_run(input, before);
  return make_result(args, std::move(outcome), std::move(integrity), report_path);
}

Answer<RescueResult> run_rescue(const RescueArgs& args) {
  return run_rescue_inner(args, run_engine_in_process);
}

}  // namespace morvelan_gui
