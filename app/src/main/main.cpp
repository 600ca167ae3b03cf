// The program's entry: a headless rescue run when asked for, else the desktop application.

#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "main/dispatcher.hpp"
#include "main/headless.hpp"
#include "shell/shell.hpp"
#include "shell/startup_thread.hpp"

namespace {

namespace shell = morvelan_gui::shell;
using morvelan_gui::Answer;
using morvelan_gui::Failure;

constexpr int kFailureStatus = 101;
constexpr const char* kShellFailure = "error while running the rescue GUI";

int fail(const char* what, const std::string& why) {
  std::fprintf(stderr, "%s: %s\n", what, why.c_str());
  return kFailureStatus;
}

// Assembles the desktop shell and hands the main thread to its event loop until the user quits.
int run_desktop(int argc, char** argv) {
  Answer<shell::ShellBuilder> loaded = shell::ShellBuilder::load();  // the shell's default settings
  if (const auto* failure = std::get_if<Failure>(&loaded)) return fail(kShellFailure, failure->text);
  shell::ShellBuilder& builder = std::get<shell::ShellBuilder>(loaded);
  builder.with_dialogs();
  // No process facility: it served only to start a side program, and the engine runs in process.
  std::optional<morvelan_gui::Dispatcher> dispatcher;
  try {
    dispatcher.emplace();
  } catch (const std::system_error& error) {
    return fail("failed to spawn the command worker threads", error.what());
  }
  builder.with_command_handler(*dispatcher);

  std::optional<Answer<shell::ShellConfig>> config;
  std::optional<shell::AssetStore> assets;
  const auto thread_failure = shell::run_on_thread_with_stack(shell::kStartupStackBytes, [&] {
    try {
      assets.emplace();
      config = shell::build_shell_config();
    } catch (const std::exception& error) {
      config = Failure{error.what()};
    }
  });
  if (thread_failure) return fail("failed to spawn the start-up thread with an 8 MiB stack", *thread_failure);
  if (const auto* failure = std::get_if<Failure>(&*config)) {
    return fail("failed to build the generated configuration", failure->text);
  }

  const Answer<std::nullptr_t> run = builder.run(std::get<shell::ShellConfig>(*config), *assets, argc, argv);
  if (const auto* failure = std::get_if<Failure>(&run)) return fail(kShellFailure, failure->text);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  morvelan_gui::let_oversized_writes_fail();
  // Arguments keep their bytes: paths on this system need not be valid UTF-8.
  const std::vector<std::string> arguments(argv, argv + argc);
  if (morvelan_gui::asks_for_rescue_run(arguments)) return morvelan_gui::run_headless(arguments);
  return run_desktop(argc, argv);
}
