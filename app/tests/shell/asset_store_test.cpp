// The embedded page: every file of dist/ decodes to its bytes, the script hashes and the policy
// the shell sends with a page.

#include "shell/asset_store.hpp"

#include <brotli/encode.h>
#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "shell/web_content.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace morvelan_gui::shell;
using morvelan::testing::read_file;
using ::testing::UnorderedElementsAreArray;

const fs::path kPageDir = fs::path(MORVELAN_SOURCE_DIR) / "dist";

// Every file of the page's build folder, by its store path.
std::map<std::string, std::string> page_files() {
  std::map<std::string, std::string> files;
  // Only regular files are kept. Each is keyed by its path relative to dist, in forward-slash form
  // with a leading slash: dist/assets/a.js becomes "/assets/a.js", the form that store.get is
  // asked with.
  for (const auto& entry : fs::recursive_directory_iterator(kPageDir)) {
    if (entry.is_regular_file()) files["/" + fs::relative(entry.path(), kPageDir).generic_string()] = read_file(entry);
  }
  return files;
}

// The hash source computed with GLib, independently of the packer's OpenSSL.
std::string sha256_source(const std::string& bytes) {
  // This hashes with GLib, apart from the packer's OpenSSL. A SHA-256 digest is 32 bytes and its
  // base64 is 44 characters, so the source is 8 + 44 + 1 = 53 characters long, the length checked
  // below.
  GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
  g_checksum_update(checksum, reinterpret_cast<const guchar*>(bytes.data()), static_cast<gssize>(bytes.size()));
  guint8 digest[32];
  gsize length = sizeof digest;
  g_checksum_get_digest(checksum, digest, &length);
  g_checksum_free(checksum);
  gchar* base64 = g_base64_encode(digest, length);
  std::string source = "'sha256-" + std::string(base64) + "'";
  g_free(base64);
  return source;
}

TEST(AssetStore, HoldsEveryFileOfThePageAndDecodesItToItsBytes) {
  const auto files = page_files();
  const AssetStore store;
  // Equal counts, together with every file being found below, mean the store holds no file that
  // dist lacks.
  ASSERT_EQ(store.files().size(), files.size());
  for (const auto& [path, bytes] : files) {
    const auto stored = store.get(path);
    ASSERT_TRUE(stored.has_value()) << path;
    EXPECT_EQ(*stored, bytes) << path;
  }
  ASSERT_TRUE(files.contains("/index.html"));
}

TEST(AssetStore, HashesEveryScriptAndNothingElse) {
  std::vector<std::string> expected;
  for (const auto& [path, bytes] : page_files()) {
    // Only .js files are hashed, so the store must hash every script and no other kind of file.
    if (path.ends_with(".js")) expected.push_back(sha256_source(bytes));
  }
  ASSERT_FALSE(expected.empty());
  const AssetStore store;
  EXPECT_THAT(store.hashes_for("/index.html"), UnorderedElementsAreArray(expected));
  // An unknown page gets the same list, so the hashes do not depend on which page is asked for.
  EXPECT_THAT(store.hashes_for("/no-such-page.html"), UnorderedElementsAreArray(expected));
  for (const std::string& hash : store.hashes_for("/index.html")) EXPECT_EQ(hash.size(), 53U) << hash;
}

TEST(AssetStore, GivesNothingForAnyPathNotStoredExactly) {
  const AssetStore store;
  using namespace std::literals;
  // Wrong case, a missing or doubled leading slash, a trailing slash, dot segments, the empty
  // path, a folder and an embedded NUL all miss. The string_view literals keep the NUL and the "x"
  // after it.
  for (const std::string_view path : {"index.html"sv, "/INDEX.html"sv, "/Index.html"sv, "/index.html/"sv,
                                      "//index.html"sv, "/index.htm"sv, "/"sv, ""sv, "/assets"sv,
                                      "/../dist/index.html"sv, "/./index.html"sv, "/index.html\0x"sv}) {
    EXPECT_FALSE(store.get(path).has_value()) << path;
  }
}

TEST(AssetStore, AStreamThatDoesNotDecodeCountsAsNoEntry) {
  const std::string text = "a small page";
  // The buffer starts at the encoder's upper bound and is cut to the real compressed size once
  // compression succeeds.
  std::vector<std::uint8_t> good(BrotliEncoderMaxCompressedSize(text.size()));
  std::size_t size = good.size();
  ASSERT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size, good.data()));
  good.resize(size);
  const std::vector<std::uint8_t> garbage(16, 0xff);
  // The truncated stream is the good one less its last byte.
  const std::span<const std::uint8_t> truncated(good.data(), good.size() - 1);

  // Each entry gives a path, the decoded size it claims, and the compressed bytes. A claimed size
  // one short or one over the real text must fail just as garbage or a cut stream does.
  const EmbeddedFile files[] = {
      {"/garbage", text.size(), garbage},
      {"/good", text.size(), good},
      {"/longer-than-told", text.size() - 1, good},
      {"/shorter-than-told", text.size() + 1, good},
      {"/truncated", text.size(), truncated},
  };
  // Only the files are given here; the other two members are left empty.
  const EmbeddedAssets assets{files, {}, {}};
  const AssetStore store(assets);
  EXPECT_EQ(store.get("/good"), text);
  for (const char* path : {"/garbage", "/longer-than-told", "/shorter-than-told", "/truncated"}) {
    EXPECT_FALSE(store.get(path).has_value()) << path;
  }
}

TEST(SecurityPolicy, IsTheOneTextThePageCarriesWithTheScriptHashesAddedForPages) {
  const std::string policy = read_file(fs::path(MORVELAN_SOURCE_DIR) / "app" / "content-security-policy.txt");
  EXPECT_EQ(embedded_security_policy(), policy);
  // The meta tag of index.html must carry exactly the same text, inside content="…".
  EXPECT_NE(read_file(kPageDir / "index.html").find("content=\"" + policy + "\""), std::string::npos)
      << "the page's meta tag carries another policy";

  const std::vector<std::string> hashes = {"'sha256-a'", "'sha256-b'"};
  // The hashes go after the sources script-src already has, in the order given. Every other
  // directive comes back unchanged and in its place.
  EXPECT_EQ(policy_with_script_hashes(policy, hashes),
            "default-src 'self'; script-src 'self' 'sha256-a' 'sha256-b'; style-src 'self' 'unsafe-inline'; "
            "img-src 'self' data:; font-src 'self' data:; connect-src 'self' ipc: http://ipc.localhost; "
            "object-src 'none'; base-uri 'self'; frame-ancestors 'none'");
}

TEST(SecurityPolicy, AddsHashesToScriptSrcWhateverTheLayout) {
  const std::vector<std::string> hash = {"'sha256-h'"};
  // Whitespace around directives is trimmed and the separators become "; ". A trailing empty
  // directive is dropped. When there is no script-src, one with 'self' and the hashes is added at
  // the end, and script-src-elem does not count as one. A bare script-src gets only the hashes.
  const std::pair<const char*, const char*> cases[] = {
      {"script-src 'self'", "script-src 'self' 'sha256-h'"},
      {"  default-src 'self' ;script-src 'self';\n", "default-src 'self'; script-src 'self' 'sha256-h'"},
      {"default-src 'self'", "default-src 'self'; script-src 'self' 'sha256-h'"},
      {"script-src-elem 'none'", "script-src-elem 'none'; script-src 'self' 'sha256-h'"},
      {"script-src", "script-src 'sha256-h'"},
  };
  for (const auto& [policy, expected] : cases) EXPECT_EQ(policy_with_script_hashes(policy, hash), expected) << policy;
  // With no hashes to add, this policy comes back as it was.
  EXPECT_EQ(policy_with_script_hashes("script-src 'self'", {}), "script-src 'self'");
}

TEST(WebContent, NamesTheContentTypeThePageNeeds) {
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html; charset=utf-8"},
      {"/assets/index-B3J27T7q.js", "text/javascript; charset=utf-8"},
      {"/assets/index-Cwa8kZOu.css", "text/css; charset=utf-8"},
      {"/a.svg", "image/svg+xml"},
      {"/a.json", "application/json"},
      {"/a.html.bak", "application/octet-stream"},
      {"/assets.js/file", "application/octet-stream"},
      {"/noextension", "application/octet-stream"},
  };
  // Only the extension of the last path segment counts: "/a.html.bak" and a ".js" folder name both
  // give the generic binary type.
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
  EXPECT_TRUE(is_page("/index.html"));
  EXPECT_FALSE(is_page("/assets/index.js"));
}

}  // namespace
