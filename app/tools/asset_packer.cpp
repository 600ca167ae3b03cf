// asset_packer <page folder> <security policy file> <output.cpp>
//
// Build-time tool: packs every file of the built page into a C++ source for the shell's asset
// store. Each file is stored brotli-compressed under its path ("/" + the path inside the folder);
// each script gets its Content-Security-Policy hash source ('sha256-' + Base64 of the SHA-256 of
// its bytes). The policy text is embedded beside them. The output is only rewritten when it
// changes, so an unchanged page recompiles nothing.

#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct PackedFile {
  std::string path;
  std::size_t decoded_size = 0;
  std::vector<std::uint8_t> compressed;
  std::string script_hash;  // empty for anything but a script
  bool is_page = false;
};

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + file.string());
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool has_extension(const std::string& path, std::initializer_list<const char*> extensions) {
  const std::string extension = fs::path(path).extension().string();
  return std::any_of(extensions.begin(), extensions.end(), [&](const char* e) { return extension == e; });
}

std::string csp_hash_source(const std::string& bytes) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest);
  unsigned char base64[4 * ((SHA256_DIGEST_LENGTH + 2) / 3) + 1];
  const int length = EVP_EncodeBlock(base64, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" + std::string(reinterpret_cast<char*>(base64), static_cast<std::size_t>(length)) + "'";
}

std::vector<std::uint8_t> brotli(const std::string& bytes) {
  std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(bytes.size()) + 16);
  std::size_t out_size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, bytes.size(),
                             reinterpret_cast<const std::uint8_t*>(bytes.data()), &out_size, out.data())) {
    throw std::runtime_error("brotli could not compress the page's files");
  }
  out.resize(out_size);
  return out;
}

std::vector<PackedFile> pack_folder(const fs::path& folder) {
  if (!fs::is_directory(folder)) throw std::runtime_error(folder.string() + " is not a folder (build the page first)");
  std::vector<PackedFile> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    PackedFile file;
    file.path = "/" + fs::relative(entry.path(), folder).generic_string();
    const std::string bytes = read_bytes(entry.path());
    file.decoded_size = bytes.size();
    file.compressed = brotli(bytes);
    if (has_extension(file.path, {".js", ".mjs"})) file.script_hash = csp_hash_source(bytes);
    file.is_page = has_extension(file.path, {".html"});
    files.push_back(std::move(file));
  }
  std::sort(files.begin(), files.end(), [](const PackedFile& a, const PackedFile& b) { return a.path < b.path; });
  return files;
}

// A C++ string literal holding any bytes.
std::string literal(const std::string& text) {
  std::string out = "\"";
  char escape[8];
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c < 0x7f && c != '?') {
      out += static_cast<char>(c);
    } else {
      std::snprintf(escape, sizeof escape, "\\%03o", c);
      out += escape;
    }
  }
  return out + "\"";
}

std::string generate(const std::vector<PackedFile>& files, const std::string& policy) {
  std::ostringstream out;
  out << "// Generated at build time by asset_packer from the built page. Do not edit.\n"
         "#include \"shell/asset_store.hpp\"\n\n"
         "namespace morvelan_gui::shell {\n\nnamespace {\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "constexpr std::uint8_t kFile" << i << "[] = {";
    for (std::size_t b = 0; b < files[i].compressed.size(); ++b) {
      out << (b % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(files[i].compressed[b]) << ',';
    }
    out << "\n};\n";
  }
  out << "\nconstexpr EmbeddedFile kFiles[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "    {" << literal(files[i].path) << ", " << files[i].decoded_size << ", kFile" << i << "},\n";
  }
  out << "};\n\nconstexpr std::string_view kScriptHashes[] = {\n";
  for (const auto& file : files) {
    if (!file.script_hash.empty()) out << "    " << literal(file.script_hash) << ",\n";
  }
  // The pages carry no inline script or style of their own, so each page's own list is empty.
  out << "    \"\"};\n\nconstexpr EmbeddedPage kPages[] = {\n";
  for (const auto& file : files) {
    if (file.is_page) out << "    {" << literal(file.path) << ", {}},\n";
  }
  out << "    {\"\", {}}};\n\n}  // namespace\n\n"
         "const EmbeddedAssets& embedded_assets() {\n"
         "  static constexpr EmbeddedAssets assets{kFiles, {kScriptHashes, std::size(kScriptHashes) - 1},\n"
         "                                         {kPages, std::size(kPages) - 1}};\n"
         "  return assets;\n}\n\n"
         "std::string_view embedded_security_policy() {\n  return "
      << literal(policy) << ";\n}\n\n}  // namespace morvelan_gui::shell\n";
  return out.str();
}

void write_if_changed(const fs::path& output, const std::string& text) {
  if (fs::exists(output) && read_bytes(output) == text) return;
  fs::create_directories(output.parent_path());
  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + output.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: asset_packer <page folder> <security policy file> <output.cpp>\n", stderr);
    return 2;
  }
  try {
    const std::vector<PackedFile> files = pack_folder(argv[1]);
    if (files.empty()) throw std::runtime_error(std::string(argv[1]) + " holds no files (build the page first)");
    write_if_changed(argv[3], generate(files, read_bytes(argv[2])));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "asset_packer: %s\n", error.what());
    return 1;
  }
  return 0;
}
