#pragma once
// Builds a file's one table from its block payloads: field definitions filed
// under the path 3, 5, i and record values filed under 5, r and 5, r, f.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "fmp/byte_view.hpp"
#include "fmp/table.hpp"

namespace morvelan::fmp {

// Decodes the payloads (in list order) and assembles the table, named "Table"
// or "Table (creator)".
Table build_table(std::span<const ByteView> payloads, const std::optional<std::string>& creator);

// One numbered data item filed under a record's path, as the record pass sees it.
struct RecordItem {
  enum class Form : std::uint8_t {
    RecordPath,  // 5, r: the item's number is the field
    FieldPath,   // 5, r, f: the field is f; the data of all items is joined
  };
  std::uint32_t record = 0;
  std::uint32_t field = 0;
  Form form = Form::RecordPath;
  std::uint32_t number = 0;  // the item's own number: a FieldPath item's place in the joined value
  ByteView data;
};

// Appends one record per record number to `records`, in ascending record
// number, with its values packed into `store`, from items given in the order
// they were decoded. For each field the data of the FieldPath items, joined in
// ascending order of their numbers (items of one number in the order given),
// wins when it is not empty; otherwise the last RecordPath item gives the value.
// Records left without a value are passed over. The items are reordered in place.
void collect_records(std::span<RecordItem> items, ValueStore& store, RecordList& records);

}  // namespace morvelan::fmp
