#pragma once
// Serves the embedded page under the shell's own scheme: app://main/<path>.

#include <webkit2/webkit2.h>

#include "shell/asset_store.hpp"
#include "shell/config.hpp"

namespace morvelan_gui::shell {

class AssetScheme {
 public:
  AssetScheme(const AssetStore& assets, const ShellConfig& config) : assets_(assets), config_(config) {}
  void register_on(WebKitWebContext* context);

 private:
  static void on_request(WebKitURISchemeRequest* request, gpointer self);
  void serve(WebKitURISchemeRequest* request) const;

  const AssetStore& assets_;
  const ShellConfig& config_;
};

}  // namespace morvelan_gui::shell
