#include "export/json.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "export/column_values.hpp"
#include "text.hpp"

namespace morvelan::export_::json {

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

void append_unicode_escape(std::string& out, unsigned code_point) {
  out += "\\u00";
  out += kHexDigits[(code_point >> 4) & 0xF];
  out += kHexDigits[code_point & 0xF];
}

// The bytes at which a JSON string needs more than a copy: the escaped
// characters and the lead byte C2 of U+0080..U+009F.
constexpr std::array<bool, 256> kAttention = [] {
  std::array<bool, 256> attention{};
  for (int byte = 0; byte < 0x20; ++byte) attention[byte] = true;
  attention['"'] = attention['\\'] = attention[0x7F] = attention[0xC2] = true;
  return attention;
}();

// Escapes text already known to be well-formed UTF-8. In it, C2 is always the
// lead byte of a two-byte sequence, so U+0080..U+009F are exactly C2 80..C2 9F.
// Runs of bytes that need no escape are appended whole.
void append_escaped_valid(std::string& out, std::string_view text) {
  std::size_t run_start = 0;
  const auto end_run = [&](std::size_t at, std::size_t length) {
    out.append(text.substr(run_start, at - run_start));
    run_start = at + length;
  };
  for (std::size_t at = 0; at < text.size(); ++at) {
    const auto byte = static_cast<std::uint8_t>(text[at]);
    if (!kAttention[byte]) continue;
    if (byte == 0xC2) {
      if (at + 1 < text.size() && static_cast<std::uint8_t>(text[at + 1]) <= 0x9F) {
        end_run(at, 2);
        append_unicode_escape(out, static_cast<std::uint8_t>(text[++at]));
      }
      continue;
    }
    end_run(at, 1);
    switch (byte) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default: append_unicode_escape(out, byte); break;
    }
  }
  out.append(text.substr(run_start));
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

// One member per column the record holds a value for, in column order; values
// under field numbers that no column has are left out.
void append_record_object(std::string& out, const fmp::Record& record,
                          const std::vector<fmp::Column>& columns, const std::vector<std::string>& keys) {
  out += '{';
  bool first = true;
  for_each_column_value(columns, record, [&](std::size_t position, const std::string_view* value) {
    if (!value) return;
    if (!first) out += ", ";
    first = false;
    out += keys[position];
    append_text_value(out, *value);
  });
  out += '}';
}

// The member `key` holding one object line per item at indent 8, or "[]" on
// the member's own line when there are none.
template <typename Items, typename AppendItem>
void append_object_list(std::string& out, std::string_view key, const Items& items, bool comma,
                        AppendItem append_item) {
  append_indent(out, 3);
  append_key(out, key);
  if (items.empty()) {
    out += "[]";
    append_line_end(out, comma);
    return;
  }
  out += "[\n";
  for (std::size_t i = 0; i < items.size(); ++i) {
    append_indent(out, 4);
    append_item(items[i]);
    append_line_end(out, i + 1 < items.size());
  }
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
  append_object_list(out, "fields", table.columns, true,
                     [&](const fmp::Column& column) { append_field_object(out, column); });
  const std::vector<std::string> keys = record_keys(table.columns);
  append_object_list(out, "records", table.records, false, [&](const fmp::Record& record) {
    append_record_object(out, record, table.columns, keys);
    stream.pass_on_when_full();
  });
  append_indent(out, 2);
  out += '}';
  append_line_end(out, comma);
}

}  // namespace

void append_escaped(std::string& out, std::string_view text) {
  if (is_ascii(text) || is_valid_utf8(text)) {
    append_escaped_valid(out, text);
  } else {
    append_escaped_valid(out, lossy_utf8(text));
  }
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
