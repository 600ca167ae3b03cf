#pragma once
// The desktop shell: one window with a web view showing the page, the command bridge between
// them, native dialogs and drag and drop. Assembled by start-up, then run on the main thread.
// This header is free of the toolkit; the platform code lives in gtk/, built as the window layer
// that the run loads (shell/window_layer.hpp).

#include <cstddef>

#include "main/dispatcher.hpp"
#include "shell/asset_store.hpp"
#include "shell/config.hpp"
#include "shell/window_layer.hpp"

namespace morvelan_gui::shell {

class ShellBuilder {
 public:
  // The shell's default settings (no dialogs, no command handler), with its window layer loaded
  // from beside the program. The layer's libraries start up here, before the program makes any
  // thread of its own. Fails when the layer is missing, cannot be loaded or is not this build's.
  [[nodiscard]] static Answer<ShellBuilder> load();

  // Registers the native dialogs (the page's "dialog|…" commands).
  ShellBuilder& with_dialogs();
  // Installs the handler of the back end's commands; it must outlive the run.
  ShellBuilder& with_command_handler(Dispatcher& dispatcher);

  // Opens the window and runs the event loop until the application quits. `argc`/`argv` are the
  // program's arguments (the toolkit takes its own). Fails with the shell's description of why it
  // could not run.
  [[nodiscard]] Answer<std::nullptr_t> run(const ShellConfig& config, const AssetStore& assets, int& argc,
                                           char**& argv) const;

 private:
  explicit ShellBuilder(WindowEntry* window) : window_(window) {}

  WindowEntry* window_;
  bool dialogs_ = false;
  Dispatcher* dispatcher_ = nullptr;
};

}  // namespace morvelan_gui::shell
