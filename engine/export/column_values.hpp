#pragma once
// A record's values lined up with its table's columns, as every export row needs them.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "fmp/table.hpp"

namespace morvelan::export_ {

// Calls visit(position, value) for each column, in column order, with a pointer to the
// value the record holds under the column's index, or null when it holds none. The
// value is not copied: a copied view was measurably slower in the export loops. Columns in
// ascending index order, as the reader gives them, are matched in one walk over the
// record's values; a column whose index is below the one before it starts the walk anew.
template <typename Visit>
void for_each_column_value(const std::vector<fmp::Column>& columns, const fmp::Record& record, Visit&& visit) {
  auto value = record.values.begin();
  const auto end = record.values.end();
  std::uint32_t previous_index = 0;
  for (std::size_t position = 0; position < columns.size(); ++position) {
    const std::uint32_t index = columns[position].index;
    if (index < previous_index) value = record.values.begin();
    previous_index = index;
    while (value != end && value->field < index) ++value;
    const bool held = value != end && value->field == index;
    visit(position, held ? &value->text : nullptr);
  }
}

}  // namespace morvelan::export_
