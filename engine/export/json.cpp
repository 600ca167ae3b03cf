#include "export/json.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "export/column_values.hpp"
#include "export/raw_text.hpp"
#include "text.hpp"

namespace morvelan::export_::json {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

char* put_unicode_escape(char* at, std::uint8_t code_point) {
  at = put(at, "\\u00");
  at = put(at, kHexDigits[code_point >> 4]);
  return put(at, kHexDigits[code_point & 0xF]);
}

// The bytes at which a JSON string needs more than a copy: the escaped characters and,
// in text known to be well-formed UTF-8, C2, the lead byte of U+0080..U+009F, else every
// byte above ASCII, whose sequence is checked.
template <bool kKnownUtf8>
constexpr std::array<bool, 256> kAttention = [] {
  std::array<bool, 256> attention{};
  for (int byte = 0; byte < 0x20; ++byte) attention[byte] = true;
  for (int byte = 0x80; byte < 0x100; ++byte) attention[byte] = !kKnownUtf8 || byte == 0xC2;
  attention['"'] = attention['\\'] = attention[0x7F] = true;
  return attention;
}();

// The bytes of kAttention in a word of eight bytes (see find_attention).
template <bool kKnownUtf8>
[[gnu::always_inline]] inline std::uint64_t word_marks(std::uint64_t word) {
  using namespace detail;
  const std::uint64_t beyond_ascii = kKnownUtf8 ? any_equal(word, 0xC2) : any_high(word);
  return beyond_ascii | any_below(word, 0x20) | any_equal(word, '"') | any_equal(word, '\\') | any_equal(word, 0x7F);
}

// The most bytes an escaped text takes for one byte of text ("\u00xx").
constexpr std::size_t kEscapeGrowth = 6;

// Writes the escaped text at `at`, with room for kEscapeGrowth bytes per byte of text,
// and gives its end; null when the text is not well-formed UTF-8, which is only checked
// when it is not known to be. Runs of bytes that need no escape are copied whole.
template <bool kKnownUtf8>
char* put_escaped(char* at, std::string_view text) {
  std::size_t run_start = 0;
  const auto end_run = [&](std::size_t position, std::size_t length) {
    at = put(at, text.substr(run_start, position - run_start));
    run_start = position + length;
  };
  std::size_t position = 0;
  while ((position = find_attention<word_marks<kKnownUtf8>>(text, position, kAttention<kKnownUtf8>)) < text.size()) {
    const auto byte = static_cast<std::uint8_t>(text[position]);
    if (byte >= 0x80) {
      std::ptrdiff_t length = 1;  // known UTF-8: C2, whose sequence is looked at below
      if constexpr (!kKnownUtf8) {
        length = utf8_sequence_length(text, position);
        if (length < 0) return nullptr;
      }
      const bool below_a0 = position + 1 < text.size() && static_cast<std::uint8_t>(text[position + 1]) <= 0x9F;
      if (byte == 0xC2 && below_a0) {  // U+0080..U+009F
        end_run(position, 2);
        at = put_unicode_escape(at, static_cast<std::uint8_t>(text[position + 1]));
      }
      position += static_cast<std::size_t>(length);
      continue;
    }
    end_run(position, 1);
    switch (byte) {
      case '"': at = put(at, "\\\""); break;
      case '\\': at = put(at, "\\\\"); break;
      case '\n': at = put(at, "\\n"); break;
      case '\r': at = put(at, "\\r"); break;
      case '\t': at = put(at, "\\t"); break;
      default: at = put_unicode_escape(at, byte); break;
    }
    ++position;
  }
  return put(at, text.substr(run_start));
}

void append_text_value(std::string& out, std::string_view text) {
  out += '"';
  append_escaped(out, text);
  out += '"';
}

void append_indent(std::string& out, int level) { out.append(static_cast<std::size_t>(2 * level), ' '); }

// Fixed keys are plain ASCII and are written without escaping.
void append_key(std::string& out, std::string_view key) {
  out += '"';
  out += key;
  out += "\": ";
}

void append_line_end(std::string& out, bool comma) {
  if (comma) out += ',';
  out += '\n';
}

void append_hex(std::string& out, const fmp::Bytes& bytes) {
  for (const std::uint8_t byte : bytes) {
    out += kHexDigits[byte >> 4];
    out += kHexDigits[byte & 0xF];
  }
}

void append_field_object(std::string& out, const fmp::Column& column) {
  out += '{';
  append_key(out, "index");
  out += std::to_string(column.index);
  out += ", ";
  append_key(out, "name");
  append_text_value(out, column.name);
  out += ", ";
  append_key(out, "type");
  append_text_value(out, fmp::type_word(column.type_code));
  out += ", ";
  append_key(out, "type_record_hex");
  out += '"';
  append_hex(out, column.type_record);
  out += "\"}";
}

// Each column's key as record objects write it: its name as a text value, then ": ".
std::vector<std::string> record_keys(const std::vector<fmp::Column>& columns) {
  std::vector<std::string> keys;
  keys.reserve(columns.size());
  for (const fmp::Column& column : columns) {
    std::string key;
    append_text_value(key, column.name);
    keys.push_back(key + ": ");
  }
  return keys;
}

constexpr std::string_view kRecordIndent = "        ";

// The record objects of a table, one line each.
class RecordLines {
 public:
  explicit RecordLines(const fmp::Table& table)
      : columns_(table.columns), keys_(record_keys(columns_)), known_utf8_(table.values_are_utf8()) {
    for (const std::string& key : keys_) key_room_ += key.size();
  }

  // One member per column the record holds a value for, in column order; values under
  // field numbers that no column has are left out.
  void append(std::string& out, const fmp::Record& record, bool comma) {
    values_.line_up(columns_, record);
    const auto room = [&] {
      constexpr std::size_t kLineFrame = 4;    // "{", then "}", a comma and the line end
      constexpr std::size_t kMemberFrame = 4;  // ", " before the key, the quotation marks of the value
      return kRecordIndent.size() + kLineFrame + key_room_ + kMemberFrame * keys_.size() +
             kEscapeGrowth * values_.text_size();
    };
    append_row(out, values_, room, [&](char* at) {
      return known_utf8_ ? put_line<true>(at, comma) : put_line<false>(at, comma);
    });
  }

 private:
  template <bool kKnownUtf8>
  char* put_line(char* at, bool comma) const {
    at = put(put(at, kRecordIndent), '{');
    bool first = true;
    for (std::size_t p = 0; p < keys_.size(); ++p) {
      const std::string_view* value = values_[p];
      if (value == nullptr) continue;
      if (!first) at = put(at, ", ");
      first = false;
      at = put_escaped<kKnownUtf8>(put(put(at, keys_[p]), '"'), *value);
      if (at == nullptr) return nullptr;
      at = put(at, '"');
    }
    at = put(at, '}');
    if (comma) at = put(at, ',');
    return put(at, '\n');
  }

  const std::vector<fmp::Column>& columns_;
  const std::vector<std::string> keys_;
  const bool known_utf8_;
  std::size_t key_room_ = 0;  // the bytes of all keys
  RowValues values_;
};

// The member `key` holding one object line per item at indent 8, or "[]" on the
// member's own line when there are none. append_line(item, comma) writes an item's
// whole line.
template <typename Items, typename AppendLine>
void append_object_list(std::string& out, std::string_view key, const Items& items, bool comma,
                        AppendLine append_line) {
  append_indent(out, 3);
  append_key(out, key);
  if (items.empty()) {
    out += "[]";
    append_line_end(out, comma);
    return;
  }
  out += "[\n";
  for (std::size_t i = 0; i < items.size(); ++i) append_line(items[i], i + 1 < items.size());
  append_indent(out, 3);
  out += ']';
  append_line_end(out, comma);
}

void append_count_member(std::string& out, std::string_view key, std::size_t count) {
  append_indent(out, 3);
  append_key(out, key);
  out += std::to_string(count);
  append_line_end(out, true);
}

// The table's lines, its records passed on a piece at a time.
void write_table(OutputStream& stream, const fmp::Table& table, bool comma) {
  std::string& out = stream.text();
  append_indent(out, 2);
  out += "{\n";
  append_indent(out, 3);
  append_key(out, "name");
  append_text_value(out, table.name);
  append_line_end(out, true);
  append_count_member(out, "field_count", table.columns.size());
  append_count_member(out, "record_count", table.records.size());
  append_object_list(out, "fields", table.columns, true, [&](const fmp::Column& column, bool more) {
    append_indent(out, 4);
    append_field_object(out, column);
    append_line_end(out, more);
  });
  RecordLines lines(table);
  append_object_list(out, "records", table.records, false, [&](const fmp::Record& record, bool more) {
    lines.append(out, record, more);
    stream.pass_on_when_full();
  });
  append_indent(out, 2);
  out += '}';
  append_line_end(out, comma);
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
  append_escaped_text(out, text, kEscapeGrowth, put_escaped<false>);
}

std::string escape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  append_escaped(out, text);
  return out;
}

void write_document(OutputStream& stream, std::span<const fmp::Table> tables) {
  std::string& out = stream.text();
  out += "{\n";
  append_indent(out, 1);
  append_key(out, "tables");
  out += "[\n";
  for (std::size_t i = 0; i < tables.size(); ++i) {
    write_table(stream, tables[i], i + 1 < tables.size());
  }
  append_indent(out, 1);
  out += "]\n}\n";
}

std::string document(std::span<const fmp::Table> tables) {
  OutputStream stream;
  write_document(stream, tables);
  return std::move(stream).take();
}

}  // namespace morvelan::export_::json
