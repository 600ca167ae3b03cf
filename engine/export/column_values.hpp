#pragma once
// A record's values lined up with its table's columns, as every export row needs them.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "export/raw_text.hpp"
#include "fmp/table.hpp"
#include "text.hpp"

namespace morvelan::export_ {

// One record's values by column, kept from row to row so that its memory is reused.
class RowValues {
 public:
  // Lines up the record's values with the columns. Columns in ascending index order, as
  // the reader gives them, are matched in one walk over the record's values; a column
  // whose index is below the one before it starts the walk anew.
  void line_up(const std::vector<fmp::Column>& columns, const fmp::Record& record) {
    held_.clear();
    record.values.append_to(held_);
    by_column_.resize(columns.size());
    text_size_ = 0;
    const fmp::FieldValue* value = held_.data();
    const fmp::FieldValue* const end = value + held_.size();
    std::uint32_t previous_index = 0;
    for (std::size_t position = 0; position < columns.size(); ++position) {
      const std::uint32_t index = columns[position].index;
      if (index < previous_index) value = held_.data();
      previous_index = index;
      while (value != end && value->field < index) ++value;
      const bool held = value != end && value->field == index;
      by_column_[position] = held ? &value->text : nullptr;
      if (held) text_size_ += value->text.size();
    }
  }

  // The value the record holds under column `position`'s index, or null when it holds none.
  const std::string_view* operator[](std::size_t position) const { return by_column_[position]; }
  std::size_t size() const { return by_column_.size(); }

  // The bytes of all lined-up values together.
  std::size_t text_size() const { return text_size_; }

  // Replaces every held value that is not well-formed UTF-8 by its repaired copy (see lossy_utf8).
  void repair_utf8() {
    repaired_.clear();
    repaired_.reserve(held_.size());  // the copies must stay in place while they are viewed
    for (fmp::FieldValue& value : held_) {
      if (is_valid_utf8(value.text)) continue;
      value.text = repaired_.emplace_back(lossy_utf8(value.text));
    }
    text_size_ = 0;
    for (const std::string_view* value : by_column_) text_size_ += value ? value->size() : 0;
  }

 private:
  std::vector<fmp::FieldValue> held_;
  std::vector<const std::string_view*> by_column_;
  std::vector<std::string> repaired_;
  std::size_t text_size_ = 0;
};

// Appends a row of lined-up values to `out`: room for `room()` bytes is made, then
// `write(at)` writes the row there and gives its end, or null when a value is not
// well-formed UTF-8; the row is then written again with such values repaired.
template <typename Room, typename Write>
void append_row(std::string& out, RowValues& values, Room&& room, Write&& write) {
  const std::size_t row_start = out.size();
  char* end = write(append_room(out, room()));
  if (end == nullptr) {
    values.repair_utf8();
    out.resize(row_start);
    end = write(append_room(out, room()));
  }
  end_at(out, end);
}

// Appends `text` escaped by `put_escaped(at, text)`, which needs `growth` bytes of room
// per byte of text and gives null for text that is not well-formed UTF-8; such text is
// repaired first (see lossy_utf8).
template <typename PutEscaped>
void append_escaped_text(std::string& out, std::string_view text, std::size_t growth, PutEscaped&& put_escaped) {
  const std::size_t start = out.size();
  char* end = put_escaped(append_room(out, growth * text.size()), text);
  if (end == nullptr) {
    const std::string repaired = lossy_utf8(text);
    out.resize(start);
    end = put_escaped(append_room(out, growth * repaired.size()), repaired);
  }
  end_at(out, end);
}

}  // namespace morvelan::export_
