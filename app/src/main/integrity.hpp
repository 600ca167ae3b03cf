#pragma once
// The SHA-256 check that a run left the input file exactly as it was.

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace morvelan_gui {

inline constexpr const char* kIntegritySkippedText =
    "Input is a folder \xE2\x80\x94 per-file checks are done by the tool itself.";

struct IntegrityCheck {
  std::string before;  // 64 lowercase hexadecimal digits, or empty
  std::string after;
  bool verified = false;
  std::optional<std::string> skipped;  // set only when no check was made
};

// Keys in the order "algorithm", "before", "after", "verified", "skipped"; "skipped" only when set.
void to_json(nlohmann::ordered_json& out, const IntegrityCheck& check);

// The SHA-256 digest of a regular file's bytes as 64 lowercase hexadecimal digits, read in
// chunks of 64 KiB; nothing when it cannot be opened or read, or is not a regular file.
std::optional<std::string> sha256_file(const std::filesystem::path& path);

// The digest taken before a run: only of a regular file (symbolic links followed).
std::optional<std::string> digest_before_run(const std::filesystem::path& input);

// Compares the input after the run with the digest taken before it.
IntegrityCheck check_after_run(const std::filesystem::path& input, const std::optional<std::string>& before);

}  // namespace morvelan_gui
