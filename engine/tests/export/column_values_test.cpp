/*
 * Checks that RowValues::line_up puts each column's value at that column's position, taken from
 * the record by the column's index rather than by position. Record values whose index no column
 * uses are dropped. Columns with no value show as "-". Column order and repeated indexes must not
 * matter.
 */
#include "export/column_values.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace morvelan::export_ {
namespace {

// Lines up the table's first record and renders each position as "position:value", or "position:-"
// when empty.
std::vector<std::string> lined_up(const fmp::Table& table) {
  RowValues values;
  values.line_up(table.columns, table.records.front());
  std::vector<std::string> cells;
  for (std::size_t position = 0; position < values.size(); ++position) {
    cells.push_back(std::to_string(position) + ":" + (values[position] ? std::string(*values[position]) : "-"));
  }
  return cells;
}

TEST(ColumnValues, EachColumnGetsTheValueUnderItsIndexInAnyColumnOrder) {
  // Index 7 belongs to no column and disappears. Columns 3 and 9 find nothing in the record.
  const fmp::RecordSpec record{1, {{1, "a"}, {2, "b"}, {5, "c"}, {7, "unused"}}};
  const fmp::Table ascending("t", {{"one", {}, 1}, {"three", {}, 3}, {"five", {}, 5}, {"nine", {}, 9}}, {record});
  EXPECT_EQ(lined_up(ascending), (std::vector<std::string>{"0:a", "1:-", "2:c", "3:-"}));

  // Columns are not always built in index order, and two may share an index.
  const fmp::Table shuffled(
      "t", {{"five", {}, 5}, {"two", {}, 2}, {"two again", {}, 2}, {"nine", {}, 9}, {"one", {}, 1}}, {record});
  EXPECT_EQ(lined_up(shuffled), (std::vector<std::string>{"0:c", "1:b", "2:b", "3:-", "4:a"}));
}

}  // namespace
}  // namespace morvelan::export_
