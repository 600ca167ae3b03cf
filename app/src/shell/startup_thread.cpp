/*
 * Runs the work on a new POSIX thread with the requested stack size and blocks until it ends. A
 * failure to set up the attributes or create the thread comes back as the system's error text.
 */
#include "shell/startup_thread.hpp"

#include <pthread.h>

#include <cstring>

namespace morvelan_gui::shell {

std::optional<std::string> run_on_thread_with_stack(std::size_t stack_bytes, const std::function<void()>& work) {
  pthread_attr_t attributes;
  if (const int error = pthread_attr_init(&attributes)) return std::strerror(error);
  int error = pthread_attr_setstacksize(&attributes, stack_bytes);
  pthread_t thread;
  const auto body = [](void* argument) -> void* {
    (*static_cast<const std::function<void()>*>(argument))();
    return nullptr;
  };
  // Creation is skipped when the stack size was refused. Passing work by address holds because the
  // join below returns before work can go out of scope.
  if (error == 0) error = pthread_create(&thread, &attributes, body, const_cast<std::function<void()>*>(&work));
  pthread_attr_destroy(&attributes);
  if (error != 0) return std::strerror(error);
  pthread_join(thread, nullptr);
  return std::nullopt;
}

}  // namespace morvelan_gui::shell
