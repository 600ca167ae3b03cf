#pragma once
// The window layer: the shell's GTK 3 + WebKitGTK part, built as a module of its own that the
// program loads only when the window starts, so that a headless run maps none of the toolkit.
// The module takes the shell's toolkit-free parts (configuration, asset store, command bridge)
// from the program that loads it, and exports nothing but its build stamp and its entry.

#include <cstddef>

#include "main/dispatcher.hpp"
#include "shell/asset_store.hpp"
#include "shell/config.hpp"

namespace morvelan_gui::shell {

// What the window is run with; all of it belongs to the program and outlives the run.
struct WindowRun {
  const ShellConfig& config;
  const AssetStore& assets;
  Dispatcher* commands;  // null when no command handler is installed
  bool dialogs;          // whether the native dialogs are registered
  int& argc;             // the program's arguments; the toolkit takes its own
  char**& argv;
};

// Opens the window and runs the event loop until the application quits; fails with the
// shell's description of why it could not run.
using WindowEntry = Answer<std::nullptr_t>(const WindowRun& run);

// The module's exported names: a text that tells the build it came from, and the entry. The
// program calls the entry only if the stamp equals its own.
inline constexpr const char* kWindowStampSymbol = "morvelan_window_stamp";
inline constexpr const char* kWindowEntrySymbol = "morvelan_window_run";

}  // namespace morvelan_gui::shell
