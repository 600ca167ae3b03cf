#pragma once
// What the shell sends with each file it serves: the content type and, for pages, the policy.

#include <span>
#include <string>
#include <string_view>

namespace morvelan_gui::shell {

// The content type for a served path, by its extension ("application/octet-stream" when unknown).
std::string_view content_type_for(std::string_view path);

// Whether the path names an HTML page.
bool is_page(std::string_view path);

// The policy text with the hash sources appended to its script-src directive (which is added,
// after 'self', when the policy has none). Surrounding white space of the text is dropped.
std::string policy_with_script_hashes(std::string_view policy, std::span<const std::string> hashes);

}  // namespace morvelan_gui::shell
