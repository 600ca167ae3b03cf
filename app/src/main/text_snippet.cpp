#include "main/text_snippet.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <optional>
#include <system_error>

namespace morvelan_gui {

namespace {

constexpr const char* kReadPrefix = "Could not read the recovered text: ";

std::string system_message(int error_number) {
  return std::generic_category().message(error_number);
}

// The whole file's bytes, or the system's message. Opened without blocking, so that a
// named pipe reads as empty instead of hanging the call.
Answer<std::string> read_whole_file(const std::filesystem::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) return Failure{system_message(errno)};
  std::string bytes;
  std::array<char, 65536> buffer{};
  for (;;) {
    ssize_t n = ::read(fd, buffer.data(), buffer.size());
    if (n > 0) {
      bytes.append(buffer.data(), static_cast<std::size_t>(n));
    } else if (n == 0 || errno == EAGAIN) {
      break;
    } else if (errno != EINTR) {
      int error_number = errno;
      ::close(fd);
      return Failure{system_message(error_number)};
    }
  }
  ::close(fd);
  return bytes;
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

// The text cut after `max_chars` characters, or nothing when any of it is not UTF-8.
std::optional<std::string> first_characters(std::string text, std::uint64_t max_chars) {
  std::size_t cut = text.size();
  std::uint64_t characters = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::optional<std::size_t> length = utf8_sequence_length(text, at);
    if (!length) return std::nullopt;
    if (characters == max_chars) cut = at;
    ++characters;
    at += *length;
  }
  text.resize(cut);
  return text;
}

}  // namespace

Answer<std::string> read_text_snippet(const std::string& path, std::uint64_t max_chars) {
  Answer<std::filesystem::path> folder = app_folder();
  if (const auto* failure = std::get_if<Failure>(&folder)) return *failure;
  Answer<std::filesystem::path> file =
      resolved_inside_app_data(path, std::get<std::filesystem::path>(folder));
  if (const auto* failure = std::get_if<Failure>(&file)) return *failure;

  Answer<std::string> bytes = read_whole_file(std::get<std::filesystem::path>(file));
  if (const auto* failure = std::get_if<Failure>(&bytes)) return Failure{kReadPrefix + failure->text};
  std::optional<std::string> snippet = first_characters(std::move(std::get<std::string>(bytes)), max_chars);
  if (!snippet) return Failure{std::string(kReadPrefix) + "the file is not valid UTF-8 text"};
  return *std::move(snippet);
}

}  // namespace morvelan_gui
