// The window's start: the program finds its window layer beside itself, in whatever folder it was
// installed and through whatever link it was started, and refuses a layer that is missing, cannot
// be loaded or is not its own build's with the shell's failure and status 101, opening nothing.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "program_run.hpp"
#include "test_support.hpp"

namespace morvelan_gui {
namespace {

namespace fs = std::filesystem;
using morvelan::testing::ProgramRun;
using morvelan::testing::TempDir;
using morvelan::testing::write_file;

constexpr const char* kFailure = "error while running the rescue GUI: ";

// A copy of the program in `root`/bin, its window layer's place where the program looks for it.
struct Installed {
  fs::path program;
  fs::path layer;

  explicit Installed(const fs::path& root)
      : program(root / "bin" / "morvelan-gui"), layer((program.parent_path() / MORVELAN_WINDOW_LAYER).lexically_normal()) {
    fs::create_directories(program.parent_path());
    fs::create_directories(layer.parent_path());
    fs::copy_file(MORVELAN_GUI_PATH, program);
  }
};

// Starts the window where there is no display.
ProgramRun start_window(const fs::path& program, const fs::path& cwd) {
  return morvelan::testing::run_program_file(program, cwd, {}, "env -u DISPLAY -u WAYLAND_DISPLAY ");
}

TEST(WindowLayer, ALayerThatIsMissingOrNotThisBuildsEndsTheStartWithStatus101) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& layer)> place;
    std::string why;  // after the layer's path
  };
  const std::vector<Case> cases = {
      {"missing", [](const fs::path&) {}, ": cannot open shared object file: No such file or directory"},
      {"a folder", [](const fs::path& layer) { fs::create_directory(layer); }, ": cannot read file data: Is a directory"},
      {"empty", [](const fs::path& layer) { write_file(layer, ""); }, ": file too short"},
      {"not a library", [](const fs::path& layer) { write_file(layer, std::string(4096, '#')); },
       ": invalid ELF header"},
      {"another library", [](const fs::path& layer) { fs::copy_file(MORVELAN_OTHER_LIBRARY, layer); },
       " is not the window layer of this build"},
      {"another build's layer", [](const fs::path& layer) { fs::copy_file(MORVELAN_FOREIGN_LAYER, layer); },
       " is not the window layer of this build"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const Installed installed(dir.path());
    c.place(installed.layer);
    const ProgramRun run = start_window(installed.program, dir.path());
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, kFailure + std::string("cannot load the window layer: ") + installed.layer.string() + c.why + "\n");
  }
}

TEST(WindowLayer, FoundBesideTheProgramWhereverItIsAndHoweverItIsStarted) {
  TempDir dir;
  const Installed installed(dir / "pré fix with spaces");
  fs::copy_file(MORVELAN_WINDOW_LAYER_PATH, installed.layer);
  fs::create_directory(dir / "elsewhere");
  fs::create_symlink(installed.program, dir / "elsewhere" / "morvelan");
  for (const fs::path& program : {installed.program, dir / "elsewhere" / "morvelan"}) {
    SCOPED_TRACE(program);
    // The layer was loaded and is what finds no display.
    const ProgramRun run = start_window(program, dir / "elsewhere");
    EXPECT_EQ(run.exit_code, 101);
    EXPECT_EQ(run.err, kFailure + std::string("cannot open a display (is DISPLAY set?)\n"));
  }
}

}  // namespace
}  // namespace morvelan_gui
