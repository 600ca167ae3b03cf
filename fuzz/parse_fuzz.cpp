// libFuzzer target: fmp::parse on arbitrary bytes must return, and what it returns must be a
// well-formed table (columns by ascending index, records by ascending id, each with values).

#include <cstddef>
#include <cstdint>
#include <span>
#include <variant>

#include "fmp/parse.hpp"

namespace {

void check(bool holds) {
  if (!holds) __builtin_trap();
}

void check_table(const morvelan::fmp::Table& table) {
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
      next_field = std::uint64_t{value.field} + 1;
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto result = morvelan::fmp::parse(std::span<const std::uint8_t>(data, size));
  if (const auto* parsed = std::get_if<morvelan::fmp::ParsedFile>(&result)) {
    check(parsed->tables.size() == 1);
    check(!parsed->tables[0].columns.empty() || !parsed->tables[0].records.empty());
    check_table(parsed->tables[0]);
  }
  return 0;
}
