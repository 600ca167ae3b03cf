/*
 * Finds the per-user data folder from XDG_DATA_HOME, else HOME, and sends app_data_dir through a
 * resolver that set_app_data_resolver can replace under a mutex. The resolver is copied under the
 * lock and called after the lock is released, so a slow resolver does not hold up a replacement.
 */
#include "main/app_data.hpp"

#include <cstdlib>
#include <mutex>

namespace morvelan_gui {

namespace {

// A set variable counts only when it holds an absolute path, as the XDG rules ask.
const char* absolute_env(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? value : nullptr;
}

std::mutex resolver_mutex;
AppDataResolver current_resolver = resolve_app_data_dir;

}  // namespace

AppDataResolution resolve_app_data_dir() {
  if (const char* data_home = absolute_env("XDG_DATA_HOME")) {
    // With XDG_DATA_HOME=/data this gives /data/com.stoneveil.morvelan, and HOME is not consulted.
    return std::filesystem::path(data_home) / kBundleIdentifier;
  }
  if (const char* home = absolute_env("HOME")) {
    return std::filesystem::path(home) / ".local" / "share" / kBundleIdentifier;
  }
  return std::string("neither XDG_DATA_HOME nor HOME names an absolute folder");
}

AppDataResolution app_data_dir() {
  AppDataResolver resolver;
  {
    std::lock_guard lock(resolver_mutex);
    resolver = current_resolver;
  }
  return resolver();
}

void set_app_data_resolver(AppDataResolver resolver) {
  std::lock_guard lock(resolver_mutex);
  current_resolver = std::move(resolver);
}

}  // namespace morvelan_gui
