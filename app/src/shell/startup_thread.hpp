#pragma once
// Runs one piece of start-up work on a thread of its own with a given stack size, and waits for it.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace morvelan_gui::shell {

inline constexpr std::size_t kStartupStackBytes = 8 * 1024 * 1024;

// Runs `work` on a new thread with a stack of `stack_bytes` and joins it. Gives the system's
// reason when the thread cannot be started (the work has then not run).
std::optional<std::string> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work);

}  // namespace morvelan_gui::shell
