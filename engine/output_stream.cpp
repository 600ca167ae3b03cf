#include "output_stream.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace morvelan {

namespace {

std::error_code last_error() { return {errno, std::generic_category()}; }

// Writes every byte at the file's current position, or from `offset` when one is given.
std::error_code write_all(int descriptor, std::string_view bytes, const std::uint64_t* offset) {
  std::uint64_t at = offset != nullptr ? *offset : 0;
  while (!bytes.empty()) {
    const ssize_t written = offset != nullptr
                                ? ::pwrite(descriptor, bytes.data(), bytes.size(), static_cast<off_t>(at))
                                : ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return last_error();
    if (written == 0) return std::make_error_code(std::errc::io_error);
    bytes.remove_prefix(static_cast<std::size_t>(written));
    at += static_cast<std::uint64_t>(written);
  }
  return {};
}

}  // namespace

void OutputStream::write(std::string_view bytes) {
  if (descriptor_ < 0 || pending_.size() + bytes.size() < kPieceSize) {
    pending_ += bytes;
    return;
  }
  pass_on();
  write_to_file(bytes);
  passed_on_ += bytes.size();
  write_behind();
}

void OutputStream::overwrite(std::uint64_t offset, std::string_view bytes) {
  // The part already in the file is written there again; the rest is still held back.
  if (offset < passed_on_) {
    const auto in_file = static_cast<std::size_t>(std::min<std::uint64_t>(bytes.size(), passed_on_ - offset));
    if (!error_) error_ = write_all(descriptor_, bytes.substr(0, in_file), &offset);
    bytes.remove_prefix(in_file);
    offset += in_file;
  }
  std::copy(bytes.begin(), bytes.end(), pending_.begin() + static_cast<std::ptrdiff_t>(offset - passed_on_));
}

std::error_code OutputStream::flush() {
  pass_on();
  return error_;
}

void OutputStream::pass_on() {
  if (descriptor_ < 0) return;
  write_to_file(pending_);
  passed_on_ += pending_.size();
  pending_.clear();
  write_behind();
}

// Once a window of the file is written, the system is asked to start putting it
// on disk, and the window before it, by then mostly on disk, is let go from the
// page cache. A long export thus keeps reusing a few cached pages instead of
// claiming fresh memory for every byte it writes, which costs more than the
// writing itself, and leaves less for the final sync to wait for. Both calls are
// only advice: the bytes in the file are the same whatever they do, a later
// overwrite reads a dropped page back, and a page that failed to reach the disk
// after it was dropped still makes the file's sync fail.
void OutputStream::write_behind() {
  for (; passed_on_ - behind_ >= kWriteBehindWindow; behind_ += kWriteBehindWindow) {
#ifdef SYNC_FILE_RANGE_WRITE
    ::sync_file_range(descriptor_, static_cast<off_t>(behind_), kWriteBehindWindow, SYNC_FILE_RANGE_WRITE);
#endif
    if (behind_ >= kWriteBehindWindow) {
      ::posix_fadvise(descriptor_, static_cast<off_t>(behind_ - kWriteBehindWindow), kWriteBehindWindow,
                      POSIX_FADV_DONTNEED);
    }
  }
}

void OutputStream::write_to_file(std::string_view bytes) {
  if (!error_) error_ = write_all(descriptor_, bytes, nullptr);
}

}  // namespace morvelan
