#include "fmp/table.hpp"

#include <algorithm>

namespace morvelan::fmp {

const std::string* find_value(const Record& record, std::uint32_t field) {
  auto it = std::lower_bound(record.values.begin(), record.values.end(), field,
                             [](const auto& entry, std::uint32_t f) { return entry.first < f; });
  return it != record.values.end() && it->first == field ? &it->second : nullptr;
}

const char* type_word(std::uint8_t type_code) {
  switch (type_code) {
    case 1: return "text";
    case 2: return "number";
    default: return "unknown";
  }
}

}  // namespace morvelan::fmp
