#include "main/text_snippet.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <system_error>

#include "main/file_descriptor.hpp"

namespace morvelan_gui {

namespace {

constexpr const char* kReadPrefix = "Could not read the recovered text: ";

std::string system_message(int error_number) {
  return std::generic_category().message(error_number);
}

// Length of the UTF-8 sequence starting at `at`, or nothing when it is not valid
// (overlong forms, surrogates and values above U+10FFFF included).
std::optional<std::size_t> utf8_sequence_length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return std::nullopt;
  }
  if (at + length > text.size()) return std::nullopt;
  if (byte(at + 1) < low || byte(at + 1) > high) return std::nullopt;
  for (std::size_t i = 2; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return std::nullopt;
  }
  return length;
}

constexpr std::size_t kLongestCharacter = 4;  // bytes of one character in UTF-8

// The file's first `max_chars` characters, read piece by piece so that memory does not
// grow with the file, while every byte of it is still checked to be UTF-8. Opened
// without blocking, so that a named pipe reads as empty instead of hanging the call.
Answer<std::string> first_characters(const std::filesystem::path& path, std::uint64_t max_chars) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (file.get() < 0) return Failure{kReadPrefix + system_message(errno)};
  std::string snippet;
  std::string unchecked;  // bytes read but not yet checked: a character may continue in the next piece
  std::uint64_t characters = 0;
  std::array<char, 65536> buffer{};
  for (bool at_end = false; !at_end;) {
    const ssize_t n = ::read(file.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) return Failure{kReadPrefix + system_message(errno)};
    at_end = n <= 0;
    if (n > 0) unchecked.append(buffer.data(), static_cast<std::size_t>(n));
    std::size_t at = 0;
    while (at < unchecked.size() && (at_end || unchecked.size() - at >= kLongestCharacter)) {
      const std::optional<std::size_t> length = utf8_sequence_length(unchecked, at);
      if (!length) return Failure{std::string(kReadPrefix) + "the file is not valid UTF-8 text"};
      if (characters < max_chars) {
        snippet.append(unchecked, at, *length);
        ++characters;
      }
      at += *length;
    }
    unchecked.erase(0, at);
  }
  return snippet;
}

}  // namespace

Answer<std::string> read_text_snippet(const std::string& path, std::uint64_t max_chars) {
  Answer<std::filesystem::path> folder = app_folder();
  if (const auto* failure = std::get_if<Failure>(&folder)) return *failure;
  Answer<std::filesystem::path> file =
      resolved_inside_app_data(path, std::get<std::filesystem::path>(folder));
  if (const auto* failure = std::get_if<Failure>(&file)) return *failure;

  return first_characters(std::get<std::filesystem::path>(file), max_chars);
}

}  // namespace morvelan_gui
