/*
 * Queues a task as a one-shot idle source at default priority; the source's destroy notify deletes
 * the task's heap copy once it has run.
 */
#include "shell/gtk/main_thread.hpp"

#include <glib.h>

namespace morvelan_gui::shell {

void post_to_main_thread(std::function<void()> task) {
  using Task = std::function<void()>;
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer data) -> gboolean {
        (*static_cast<Task*>(data))();
        return G_SOURCE_REMOVE;
      },
      new Task(std::move(task)), [](gpointer data) { delete static_cast<Task*>(data); });
}

}  // namespace morvelan_gui::shell
