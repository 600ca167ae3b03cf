/*
 * Serves the embedded page files and their policy hashes straight from the tables it points at:
 * get finds a file by binary search on its path and unpacks the brotli stream into a buffer of the
 * recorded decoded size, and hashes_for joins the shared script hashes with those of one page.
 */
#include "shell/asset_store.hpp"

#include <brotli/decode.h>

#include <algorithm>

namespace morvelan_gui::shell {

std::optional<std::string> AssetStore::get(std::string_view path) const {
  const auto files = assets_->files;
  // The search relies on the files table being sorted by path; in an unsorted table a stored file
  // could be missed.
  const auto found = std::lower_bound(files.begin(), files.end(), path,
                                      [](const EmbeddedFile& file, std::string_view key) { return file.path < key; });
  if (found == files.end() || found->path != path) return std::nullopt;

  std::string decoded(found->decoded_size, '\0');
  std::size_t decoded_size = decoded.size();
  const auto result = BrotliDecoderDecompress(found->compressed.size(), found->compressed.data(), &decoded_size,
                                              reinterpret_cast<std::uint8_t*>(decoded.data()));
  // The stream must fill the buffer exactly; a decoding error or any other length gives nothing
  // rather than a short or padded file.
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != decoded.size()) return std::nullopt;
  return decoded;
}

std::vector<std::string> AssetStore::hashes_for(std::string_view path) const {
  std::vector<std::string> hashes(assets_->script_hashes.begin(), assets_->script_hashes.end());
  for (const EmbeddedPage& page : assets_->pages) {
    if (page.path == path) hashes.insert(hashes.end(), page.hashes.begin(), page.hashes.end());
  }
  return hashes;
}

}  // namespace morvelan_gui::shell
