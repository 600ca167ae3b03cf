#pragma once
// Hands work to the GTK main thread from any thread. Uses an idle source of the default main
// context: unlike g_main_context_invoke, it never runs the work on the calling thread.

#include <functional>

namespace morvelan_gui::shell {

void post_to_main_thread(std::function<void()> task);

}  // namespace morvelan_gui::shell
