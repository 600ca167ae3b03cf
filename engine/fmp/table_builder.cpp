#include "fmp/table_builder.hpp"

#include <algorithm>
#include <tuple>
#include <utility>

#include "fmp/item_decoder.hpp"
#include "fmp/mac_roman.hpp"

namespace morvelan::fmp {
namespace {

constexpr std::uint32_t kNameItem = 1;
constexpr std::uint32_t kTypeItem = 2;
constexpr std::uint32_t kRefusedRecordPathField = 252;

// The path 3, 5, i holds field definition i; 5, r and 5, r, f hold record r's values.
bool is_field_definition_path(const detail::PathHead& path) {
  return path.depth == 3 && path.head[0] == 3 && path.head[1] == 5;
}
bool is_record_path(const detail::PathHead& path) { return path.depth == 2 && path.head[0] == 5; }
bool is_record_field_path(const detail::PathHead& path) { return path.depth == 3 && path.head[0] == 5; }

// A name or type item filed under a field definition's path.
struct FieldItem {
  std::uint32_t index = 0;
  std::uint32_t number = 0;
  ByteView data;
};

// Keeps the items that the table is made of and drops every other one.
//
// Record items usually arrive record by record in ascending record number; each
// record is then finished as soon as the next one begins, so only one record's
// items are held at a time. An item that goes back to a lower record number
// stops that: the caller then files everything again with streaming off, which
// holds every record item until the end.
class TableItems {
 public:
  explicit TableItems(bool stream_records) : stream_records_(stream_records) {}

  void operator()(const detail::PathHead& path, const PathKey& key, ByteView data) {
    if (key.kind != PathKey::Kind::Number) return;
    const std::uint32_t number = key.number;
    if (is_field_definition_path(path)) {
      if (number == kNameItem || number == kTypeItem) fields_.push_back({path.head[2], number, data});
    } else if (is_record_path(path)) {
      if (number != 0 && number != kRefusedRecordPathField)
        add_record_item({path.head[1], number, RecordItem::Form::RecordPath, data});
    } else if (is_record_field_path(path)) {
      // Empty data adds nothing to the joined bytes, so it can be dropped here.
      if (number != 0 && path.head[2] != 0 && !data.empty())
        add_record_item({path.head[1], path.head[2], RecordItem::Form::FieldPath, data});
    }
  }

  bool went_back() const { return went_back_; }
  std::vector<FieldItem>& fields() { return fields_; }

  std::vector<Record> take_records() {
    collect_records(pending_, records_);
    pending_.clear();
    return std::move(records_);
  }

 private:
  void add_record_item(const RecordItem& item) {
    if (went_back_) return;
    if (stream_records_ && !pending_.empty() && item.record != pending_.back().record) {
      if (item.record < pending_.back().record) {
        went_back_ = true;
        return;
      }
      collect_records(pending_, records_);
      pending_.clear();
    }
    pending_.push_back(item);
  }

  bool stream_records_;
  bool went_back_ = false;
  std::vector<FieldItem> fields_;
  std::vector<RecordItem> pending_;
  std::vector<Record> records_;
};

void file_payloads(std::span<const ByteView> payloads, TableItems& items) {
  for (const ByteView payload : payloads) {
    detail::file_items(payload, items);
    if (items.went_back()) return;
  }
}

std::uint8_t type_code_of(const Bytes& type_record) {
  if (type_record.size() >= 2) return type_record[1];
  return type_record.empty() ? 0 : type_record[0];
}

// One column per field index that has a name item; the last name and the last
// type item filed for an index win.
std::vector<Column> make_columns(std::vector<FieldItem>& items) {
  auto by_index = [](const FieldItem& a, const FieldItem& b) { return a.index < b.index; };
  if (!std::is_sorted(items.begin(), items.end(), by_index)) std::stable_sort(items.begin(), items.end(), by_index);

  std::vector<Column> columns;
  for (auto first = items.begin(); first != items.end();) {
    const auto last = std::find_if(first, items.end(), [&](const FieldItem& item) { return item.index != first->index; });
    const FieldItem* name = nullptr;
    const FieldItem* type = nullptr;
    for (auto it = first; it != last; ++it) (it->number == kNameItem ? name : type) = &*it;
    if (name != nullptr) {
      Column column;
      column.name = decode_mac_roman_text(name->data);
      if (type != nullptr) column.type_record.assign(type->data.begin(), type->data.end());
      column.index = first->index;
      column.type_code = type_code_of(column.type_record);
      columns.push_back(std::move(column));
    }
    first = last;
  }
  return columns;
}

// Values are only kept for field numbers up to the largest column index.
void drop_fields_above(std::vector<Record>& records, std::uint32_t largest_field) {
  bool any_above = false;
  for (const Record& record : records) any_above = any_above || record.values.back().first > largest_field;
  if (!any_above) return;
  for (Record& record : records) {
    std::erase_if(record.values, [&](const auto& value) { return value.first > largest_field; });
  }
  std::erase_if(records, [](const Record& record) { return record.values.empty(); });
}

// Appends the value one field's items give, if any; the items are sorted RecordPath first.
void add_field_value(std::span<const RecordItem> items, FieldValues& values) {
  const RecordItem* last_record_path = nullptr;
  bool joined_bytes = false;
  for (const RecordItem& item : items) {
    if (item.form == RecordItem::Form::RecordPath) last_record_path = &item;
    else joined_bytes = joined_bytes || !item.data.empty();
  }
  if (!joined_bytes && last_record_path == nullptr) return;
  std::string& text = values.emplace_back(items.front().field, std::string()).second;
  if (!joined_bytes) {
    append_mac_roman_text(text, last_record_path->data);
    return;
  }
  for (const RecordItem& item : items) {
    if (item.form == RecordItem::Form::FieldPath) append_mac_roman_text(text, item.data);
  }
}

// Splits a sorted range into runs of equal `key(item)` and calls visit(run) for each.
template <class Key, class Visit>
void for_each_run(std::span<const RecordItem> items, Key key, Visit visit) {
  for (std::size_t first = 0; first < items.size();) {
    std::size_t last = first + 1;
    while (last < items.size() && key(items[last]) == key(items[first])) ++last;
    visit(items.subspan(first, last - first));
    first = last;
  }
}

}  // namespace

void collect_records(std::span<RecordItem> items, std::vector<Record>& records) {
  auto order = [](const RecordItem& a, const RecordItem& b) {
    return std::tie(a.record, a.field, a.form) < std::tie(b.record, b.field, b.form);
  };
  if (!std::is_sorted(items.begin(), items.end(), order)) std::stable_sort(items.begin(), items.end(), order);

  auto record_of = [](const RecordItem& item) { return item.record; };
  auto field_of = [](const RecordItem& item) { return item.field; };
  for_each_run(items, record_of, [&](std::span<const RecordItem> record_items) {
    Record record;
    record.id = record_items.front().record;
    std::size_t fields = 0;
    for_each_run(record_items, field_of, [&](std::span<const RecordItem>) { ++fields; });
    record.values.reserve(fields);
    for_each_run(record_items, field_of,
                 [&](std::span<const RecordItem> field_items) { add_field_value(field_items, record.values); });
    if (!record.values.empty()) records.push_back(std::move(record));
  });
}

Table build_table(std::span<const ByteView> payloads, const std::optional<std::string>& creator) {
  TableItems items(true);
  file_payloads(payloads, items);
  if (items.went_back()) {
    items = TableItems(false);  // drops what streaming built before everything is filed again
    file_payloads(payloads, items);
  }

  Table table;
  table.name = creator ? "Table (" + *creator + ")" : "Table";
  table.columns = make_columns(items.fields());
  table.records = items.take_records();
  drop_fields_above(table.records, table.columns.empty() ? 0 : table.columns.back().index);
  return table;
}

}  // namespace morvelan::fmp
