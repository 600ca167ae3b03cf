/*
 * Turns the compiled-in constants into a ShellConfig: it parses the version text into numbers and
 * picks the start page by whether the build uses the development server. It then takes that page's
 * origin with origin_of, which the asset scheme and the window's navigation policy later compare
 * each request against. Building fails with a Failure when the version or the start address does
 * not parse.
 */
#include "shell/config.hpp"

#include <charconv>

#include "main/app_data.hpp"
#include "shell/asset_store.hpp"
#include "shell/shell_commands.hpp"

namespace morvelan_gui::shell {

namespace {

#ifdef MORVELAN_DEV_SERVER
constexpr bool kFromDevServer = true;
#else
constexpr bool kFromDevServer = false;
#endif
constexpr std::string_view kDevServerUrl = "http://127.0.0.1:5173/";
constexpr std::string_view kEmbeddedStartUrl = "app://main/index.html";

// Reads exactly three dot-separated decimal numbers with nothing after them: "0.2.6" gives 0, 2,
// 6, "1.2" fails at the missing second dot, "1.2.3x" at the leftover "x", and a number too large
// for unsigned fails too.
Answer<Version> parse_version(std::string_view text) {
  Version version;
  unsigned* parts[] = {&version.major, &version.minor, &version.patch};
  const char* at = text.data();
  const char* end = text.data() + text.size();
  for (std::size_t i = 0; i < 3; ++i) {
    if (i > 0 && (at == end || *at++ != '.')) return Failure{"invalid version " + std::string(text)};
    const auto [next, error] = std::from_chars(at, end, *parts[i]);
    if (error != std::errc() || next == at) return Failure{"invalid version " + std::string(text)};
    at = next;
  }
  if (at != end) return Failure{"invalid version " + std::string(text)};
  return version;
}

PageSource page_source(std::string_view url, bool embedded) {
  return {std::string(url), origin_of(url), embedded};
}

}  // namespace

std::string origin_of(std::string_view url) {
  const std::size_t scheme_end = url.find("://");
  if (scheme_end == std::string_view::npos || scheme_end == 0) return {};
  const std::size_t host_end = url.find_first_of("/?#", scheme_end + 3);
  const std::string_view origin = url.substr(0, host_end);
  return origin.size() == scheme_end + 3 ? std::string() : std::string(origin);
}

Answer<ShellConfig> build_shell_config() {
  ShellConfig config;
  config.identity.bundle_identifier = kBundleIdentifier;
  Answer<Version> version = parse_version(config.identity.version_text);
  if (auto* failure = std::get_if<Failure>(&version)) return *failure;
  config.identity.version = std::get<Version>(version);

  config.window.label = kMainWindow;
  config.window.title = config.identity.product_name;
  config.security_policy = std::string(embedded_security_policy());
  config.page = kFromDevServer ? page_source(kDevServerUrl, false) : page_source(kEmbeddedStartUrl, true);
  // Every request's origin is compared with this one, so a start address with none is refused
  // here.
  if (config.page.origin.empty()) return Failure{"invalid start page address " + config.page.start_url};
  config.grant = application_grant();
  return config;
}

}  // namespace morvelan_gui::shell
