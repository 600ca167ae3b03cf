// libFuzzer target: fmp::parse on arbitrary bytes must return, and what it returns must be a
// well-formed table (columns by ascending index, records by ascending id, each with values, all
// text well-formed) and a creator name of printable ASCII.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <variant>

#include "fmp/parse.hpp"

namespace {

void check(bool holds) {
  if (!holds) __builtin_trap();
}

// Text decoded from Mac OS Roman: well-formed UTF-8 of one- to three-byte characters, and no NUL
// (the decoder drops 0x00 bytes from names and values).
void check_text(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<std::uint8_t>(text[i]);
    check(lead != 0);
    const std::size_t extra = lead < 0x80 ? 0 : (lead & 0xE0) == 0xC0 ? 1 : (lead & 0xF0) == 0xE0 ? 2 : 3;
    check(extra < 3 && i + extra < text.size());
    for (std::size_t k = 1; k <= extra; ++k) check((static_cast<std::uint8_t>(text[i + k]) & 0xC0) == 0x80);
    i += extra + 1;
  }
}

void check_table(const morvelan::fmp::Table& table) {
  for (const auto& column : table.columns) check_text(column.name);
  for (std::size_t i = 1; i < table.columns.size(); ++i) {
    check(table.columns[i - 1].index < table.columns[i].index);
  }
  for (std::size_t i = 0; i < table.records.size(); ++i) {
    const auto& values = table.records[i].values;
    check(!values.empty());
    check(i == 0 || table.records[i - 1].id < table.records[i].id);
    std::uint64_t next_field = 0;
    for (const auto& value : values) {
      check(value.field >= next_field);
      check_text(value.text);
      next_field = std::uint64_t{value.field} + 1;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto result = morvelan::fmp::parse(std::span<const std::uint8_t>(data, size));
  if (const auto* parsed = std::get_if<morvelan::fmp::ParsedFile>(&result)) {
    check(parsed->tables.size() == 1);
    if (parsed->creator) {
      check(!parsed->creator->empty() && parsed->creator->size() <= 63);
      for (const char c : *parsed->creator) check(c >= 0x20 && c <= 0x7E);
    }
    check(!parsed->tables[0].columns.empty() || !parsed->tables[0].records.empty());
    check_table(parsed->tables[0]);
  }
  return 0;
}
