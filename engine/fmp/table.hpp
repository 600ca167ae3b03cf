#pragma once
// The one table a FileMaker Pro 3-6 file yields: field definitions and records.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace morvelan::fmp {

using Bytes = std::vector<std::uint8_t>;

struct Column {
  std::string name;          // UTF-8, possibly empty
  Bytes type_record;         // the definition's stored type record, unchanged
  std::uint32_t index = 0;   // field number from the path, not a position
  std::uint8_t type_code = 0;
};

// A record's values keyed by field number: ascending, each field at most once.
using FieldValues = std::vector<std::pair<std::uint32_t, std::string>>;

struct Record {
  std::uint32_t id = 0;
  FieldValues values;  // never empty
};

struct Table {
  std::string name;
  std::vector<Column> columns;  // ascending index
  std::vector<Record> records;  // ascending id
};

// The value a record holds for a field, or nullptr when it has none.
const std::string* find_value(const Record& record, std::uint32_t field);

// The type word of a type code: "text" (1), "number" (2) or "unknown".
const char* type_word(std::uint8_t type_code);

}  // namespace morvelan::fmp
