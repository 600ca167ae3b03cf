#pragma once
// The shell's configuration, compiled into the executable: who the application is, its one
// window, the security policy of its pages, where the page comes from and the permission grant.

#include <string>
#include <string_view>

#include "main/folder_rules.hpp"
#include "shell/permissions.hpp"

namespace morvelan_gui::shell {

struct Version {
  unsigned major = 0;
  unsigned minor = 0;
  unsigned patch = 0;
};

struct Identity {
  std::string_view product_name = "Morvelan";
  std::string_view version_text = "0.2.6";
  Version version;
  std::string_view bundle_identifier;
  std::string_view authors = "Stoneveil";
  std::string_view description = "Standalone premium desktop shell for Morvelan — by Stoneveil.";
  std::string_view executable_name = "morvelan-gui";
};

struct WindowSettings {
  std::string_view label;
  std::string_view title;
  int width = 960;
  int height = 760;
  int min_width = 720;
  int min_height = 560;
  bool centred = true;
  bool resizable = true;
  bool decorated = true;
  bool native_file_drop = true;
};

// Where the window's page comes from: the embedded files under the shell's own scheme, or, in a
// development build, the development server.
struct PageSource {
  std::string start_url;
  std::string origin;  // scheme://host[:port]; only pages of this origin are ever loaded
  bool embedded = true;
};

struct ShellConfig {
  Identity identity;
  WindowSettings window;
  std::string security_policy;
  PageSource page;
  PermissionGrant grant;
};

inline constexpr std::string_view kAssetScheme = "app";

// Builds the configuration; fails only if one of its compiled-in constants does not parse.
[[nodiscard]] Answer<ShellConfig> build_shell_config();

// "scheme://host[:port]" of an absolute URL, or empty when it has none.
std::string origin_of(std::string_view url);

}  // namespace morvelan_gui::shell
