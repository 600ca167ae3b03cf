// The shell builder's window layer: found beside the program and checked to come from the same
// build; the builder's run hands it the main thread. Compiled into each program with the layer it
// loads (MORVELAN_WINDOW_LAYER, relative to the program's folder) and the build's stamp
// (MORVELAN_BUILD_STAMP).

#include "shell/window_layer.hpp"

#include <dlfcn.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "shell/shell.hpp"

namespace morvelan_gui::shell {

namespace {

namespace fs = std::filesystem;

constexpr char kBuildStamp[] = MORVELAN_BUILD_STAMP;

// The layer's place, relative to the program's own file wherever that was installed. The
// program's own file is the one the system started, whatever link it was started through.
Answer<fs::path> window_layer_path() {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  if (error) return Failure{"cannot find the program's own file: " + error.message()};
  return (program.parent_path() / MORVELAN_WINDOW_LAYER).lexically_normal();
}

Answer<WindowEntry*> load_window_layer() {
  const Answer<fs::path> path = window_layer_path();
  if (const auto* failure = std::get_if<Failure>(&path)) return *failure;
  const fs::path& layer = std::get<fs::path>(path);

  void* module = dlopen(layer.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* why = dlerror();
    return Failure{"cannot load the window layer: " + (why != nullptr ? std::string(why) : layer.string())};
  }
  const auto* stamp = static_cast<const char*>(dlsym(module, kWindowStampSymbol));
  auto* entry = reinterpret_cast<WindowEntry*>(dlsym(module, kWindowEntrySymbol));
  if (stamp == nullptr || entry == nullptr || std::strncmp(stamp, kBuildStamp, sizeof kBuildStamp) != 0) {
    return Failure{"cannot load the window layer: " + layer.string() + " is not the window layer of this build"};
  }
  return entry;  // the module stays loaded for the rest of the process
}

}  // namespace

ShellBuilder& ShellBuilder::with_dialogs() {
  dialogs_ = true;
  return *this;
}

ShellBuilder& ShellBuilder::with_command_handler(Dispatcher& dispatcher) {
  dispatcher_ = &dispatcher;
  return *this;
}

Answer<ShellBuilder> ShellBuilder::load() {
  const Answer<WindowEntry*> entry = load_window_layer();
  if (const auto* failure = std::get_if<Failure>(&entry)) return *failure;
  return ShellBuilder(std::get<WindowEntry*>(entry));
}

Answer<std::nullptr_t> ShellBuilder::run(const ShellConfig& config, const AssetStore& assets, int& argc,
                                         char**& argv) const {
  return window_({config, assets, dispatcher_, dialogs_, argc, argv});
}

}  // namespace morvelan_gui::shell
