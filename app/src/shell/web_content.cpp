/*
 * Picks a served file's content type from its last extension, and rebuilds a content security
 * policy so that its script-src directives carry extra hash sources.
 */
#include "shell/web_content.hpp"

#include <utility>

namespace morvelan_gui::shell {

namespace {

// Only the last path segment is searched, so "a.d/readme" has no extension and "assets/app.min.js"
// gives ".js". The dot is kept and case counts, so "X.HTML" falls through to octet-stream.
std::string_view extension_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string_view() : name.substr(dot);
}

std::string_view trimmed(std::string_view text) {
  constexpr std::string_view kBlank = " \t\r\n";
  const std::size_t first = text.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  // find_last_not_of cannot fail here because a non-blank character was already found.
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

}  // namespace

std::string_view content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  };
  const std::string_view extension = extension_of(path);
  for (const auto& [known, type] : kTypes) {
    if (extension == known) return type;
  }
  return "application/octet-stream";
}

bool is_page(std::string_view path) { return extension_of(path) == ".html"; }

std::string policy_with_script_hashes(std::string_view policy, std::span<const std::string> hashes) {
  std::string sources;
  // Each hash gets a leading space; for example, hashes H1 and H2 give " H1 H2", ready to follow a
  // directive.
  for (const std::string& hash : hashes) {
    sources += ' ';
    sources += hash;
  }
  std::string result;
  bool has_script_src = false;
  std::string_view rest = trimmed(policy);
  while (!rest.empty()) {
    const std::size_t end = rest.find(';');
    const std::string_view directive = trimmed(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // Empty pieces from doubled or trailing semicolons are dropped, so "a;;b;" comes out as "a;
    // b".
    if (directive.empty()) continue;
    if (!result.empty()) result += "; ";
    result += directive;
    // Only the exact name matches, so "script-src-elem" is left alone; every script-src directive
    // gets the hashes, not just the first.
    if (directive == "script-src" || directive.starts_with("script-src ")) {
      result += sources;
      has_script_src = true;
    }
  }
  // For example, "default-src 'none'" with hash H becomes "default-src 'none'; script-src 'self'
  // H", and an empty policy gives "script-src 'self' H".
  if (!has_script_src) {
    if (!result.empty()) result += "; ";
    result += "script-src 'self'";
    result += sources;
  }
  return result;
}

}  // namespace morvelan_gui::shell
