#pragma once
// The page's files, compiled into the executable brotli-compressed, with the script hashes that
// the security policy admits. Built at build time by asset_packer from the page's build folder.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace morvelan_gui::shell {

struct EmbeddedFile {
  std::string_view path;  // "/" + the path inside the page's build folder
  std::size_t decoded_size;
  std::span<const std::uint8_t> compressed;
};

// A page's own hash sources (its inline scripts and styles).
struct EmbeddedPage {
  std::string_view path;
  std::span<const std::string_view> hashes;
};

struct EmbeddedAssets {
  std::span<const EmbeddedFile> files;  // sorted by path
  std::span<const std::string_view> script_hashes;  // 'sha256-…' of every script file
  std::span<const EmbeddedPage> pages;
};

// The generated tables.
const EmbeddedAssets& embedded_assets();
// The security policy text as the page's build carries it (app/content-security-policy.txt).
std::string_view embedded_security_policy();

class AssetStore {
 public:
  explicit AssetStore(const EmbeddedAssets& assets = embedded_assets()) : assets_(&assets) {}

  // The decoded bytes of the file stored under exactly that path; nothing when there is no
  // such file or its stream does not decode. Decodes into a new buffer on every call.
  [[nodiscard]] std::optional<std::string> get(std::string_view path) const;

  // The script hashes followed by the page's own hashes (none for a path that is no page).
  [[nodiscard]] std::vector<std::string> hashes_for(std::string_view path) const;

  [[nodiscard]] std::span<const EmbeddedFile> files() const { return assets_->files; }

 private:
  const EmbeddedAssets* assets_;
};

}  // namespace morvelan_gui::shell
