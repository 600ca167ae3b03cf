/*
 * Proves that a run left its input untouched. digest_before_run hashes a regular input file, the
 * run happens, and check_after_run hashes the file again and compares, in the JSON form that
 * to_json gives. Hashing reads fixed chunks from a read-only descriptor through OpenSSL's EVP
 * digest interface. Any failure to open, read or digest gives no digest rather than an error.
 */
#include "main/integrity.hpp"

#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>

namespace morvelan_gui {

namespace {

constexpr std::size_t kChunkSize = 65536;

struct DigestContextFree {
  void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

// Owns one descriptor and closes it on destruction; a failed open leaves fd_ negative, which
// is_regular_file reports as false.
class ReadOnlyFile {
 public:
  // Opened without blocking, so that a pipe put in the file's place cannot stall the caller.
  explicit ReadOnlyFile(const std::filesystem::path& path)
      : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)) {}
  ~ReadOnlyFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  bool is_regular_file() const {
    struct stat info {};
    // Checks the opened descriptor rather than the path, so the type tested is that of the file
    // actually read.
    return fd_ >= 0 && ::fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

std::string lowercase_hex(const unsigned char* bytes, unsigned int size) {
  constexpr const char* kDigits = "0123456789abcdef";
  std::string text;
  text.reserve(size * 2U);
  for (unsigned int i = 0; i < size; ++i) {
    // High nibble first, then low: the byte 0xA7 becomes "a7".
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0xF];
  }
  return text;
}

bool is_usable_regular_file(const std::filesystem::path& path) {
  std::error_code error;
  // Any error from the type query counts as not a regular file.
  return path.native().find('\0') == std::string::npos && std::filesystem::is_regular_file(path, error);
}

}  // namespace

void to_json(nlohmann::ordered_json& out, const IntegrityCheck& check) {
  out = nlohmann::ordered_json::object();
  out["algorithm"] = "SHA-256";
  out["before"] = check.before;
  out["after"] = check.after;
  out["verified"] = check.verified;
  if (check.skipped) out["skipped"] = *check.skipped;
}

std::optional<std::string> sha256_file(const std::filesystem::path& path) {
  // A path holding a NUL byte would name a different, shorter path to the system.
  if (path.native().find('\0') != std::string::npos) return std::nullopt;
  const ReadOnlyFile file(path);
  if (!file.is_regular_file()) return std::nullopt;
  const std::unique_ptr<EVP_MD_CTX, DigestContextFree> context(EVP_MD_CTX_new());
  if (!context || EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr) != 1) return std::nullopt;

  std::array<unsigned char, kChunkSize> chunk{};
  for (;;) {
    const ssize_t count = ::read(file.fd(), chunk.data(), chunk.size());
    // A read interrupted by a signal is retried instead of failing the digest.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) return std::nullopt;
    if (count == 0) break;
    if (EVP_DigestUpdate(context.get(), chunk.data(), static_cast<std::size_t>(count)) != 1) return std::nullopt;
  }
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int digest_size = 0;
  if (EVP_DigestFinal_ex(context.get(), digest.data(), &digest_size) != 1) return std::nullopt;
  return lowercase_hex(digest.data(), digest_size);
}

std::optional<std::string> digest_before_run(const std::filesystem::path& input) {
  if (!is_usable_regular_file(input)) return std::nullopt;
  return sha256_file(input);
}

IntegrityCheck check_after_run(const std::filesystem::path& input, const std::optional<std::string>& before) {
  IntegrityCheck check;
  // No check is made when there was no digest before or the input is no longer a regular file;
  // before and after stay empty.
  if (!before || !is_usable_regular_file(input)) {
    check.skipped = kIntegritySkippedText;
    return check;
  }
  check.before = *before;
  check.after = sha256_file(input).value_or("");
  // An unreadable file after the run gives an empty after, so it is never verified even though a
  // before digest exists.
  check.verified = !check.after.empty() && check.after == check.before;
  return check;
}

}  // namespace morvelan_gui
