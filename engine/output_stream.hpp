#pragma once
// The bytes of one export file as they are produced: either collected in memory,
// or passed on to an open file in large pieces, so that a large file is never
// held whole in memory.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace morvelan {

class OutputStream {
 public:
  // How much a producer gathers before handing it on (see text() and pass_on_when_full()),
  // and the room made for it at once, so that a piece and the row that completes it
  // rarely need the buffer to grow.
  static constexpr std::size_t kPieceSize = std::size_t{256} << 10;
  static constexpr std::size_t kPieceRoom = 2 * kPieceSize;
  // Large files are written behind in windows of this size (see write_behind()).
  static constexpr std::uint64_t kWriteBehindWindow = std::uint64_t{8} << 20;

  // Collects every byte in memory; take() hands them out.
  OutputStream() = default;
  // Writes to the open file `descriptor`, from its start; the caller closes it.
  explicit OutputStream(int descriptor) : descriptor_(descriptor) { pending_.reserve(kPieceRoom); }

  OutputStream(const OutputStream&) = delete;
  OutputStream& operator=(const OutputStream&) = delete;

  // Appends bytes. After a failed write to the file, further bytes are dropped and
  // error() tells why.
  void write(std::string_view bytes);

  // The text still held back: producers append to it directly and call
  // pass_on_when_full() now and then, which writes it out once it holds a piece.
  std::string& text() { return pending_; }
  void pass_on_when_full() {
    if (pending_.size() >= kPieceSize) pass_on();
  }

  // Bytes appended so far, held back or not.
  std::uint64_t size() const { return passed_on_ + pending_.size(); }

  // Replaces bytes already appended, from `offset` on (a header completed after its data).
  void overwrite(std::uint64_t offset, std::string_view bytes);

  // Writes out whatever is held back; the first error of any write, if one failed.
  std::error_code flush();
  std::error_code error() const { return error_; }

  // The collected bytes of an in-memory stream.
  std::string take() && { return std::move(pending_); }

 private:
  void pass_on();
  void write_to_file(std::string_view bytes);
  void write_behind();

  int descriptor_ = -1;  // -1: in memory
  std::string pending_;
  std::uint64_t passed_on_ = 0;  // bytes already written to the file
  std::uint64_t behind_ = 0;     // bytes whose writing to disk has been started
  std::error_code error_;
};

}  // namespace morvelan
