#pragma once
// The FileMaker Pro 3-6 reader's entry: a whole file's bytes in, one table out,
// or the reason why nothing could be read.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "fmp/byte_view.hpp"
#include "fmp/table.hpp"

namespace morvelan::fmp {

enum class Family { Fp3Fp5, Fp7Fmp12 };

// "fp3/fp5 (FileMaker Pro 3-6 family)" or "fp7/fmp12 (FileMaker 7+ family)".
std::string_view family_label(Family family);

struct ParsedFile {
  std::vector<Table> tables;  // exactly one
  std::optional<std::string> creator;
  Family family = Family::Fp3Fp5;
  bool size_mismatch = false;  // the block count word at 2054 disagrees with the file length
};

struct ParseError {
  enum class Kind {
    TooShort,         // fewer than 15 bytes
    NoSignature,      // the first 15 bytes are not the FileMaker Pro signature
    Fp7,              // a FileMaker 7+ file
    NothingReadable,  // neither a field definition nor a record could be read
  };
  Kind kind = Kind::TooShort;
  std::optional<std::string> creator;  // Fp7 and NothingReadable
  std::optional<Family> family;        // NothingReadable: always Fp3Fp5
};

using ParseOutcome = std::variant<ParsedFile, ParseError>;

// Reads a whole database file held in memory. Any bytes are accepted.
ParseOutcome parse(ByteView bytes);
inline ParseOutcome parse(std::string_view bytes) { return parse(byte_view(bytes)); }

// The payloads of the blocks that the chain from block 3 reaches, in walk order,
// then those of the blocks it does not reach, in block order. Each is a view
// into `bytes` of 0 to 1010 bytes.
std::vector<ByteView> collect_payloads(ByteView bytes);

}  // namespace morvelan::fmp
