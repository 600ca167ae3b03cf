#include "export/xlsx.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <set>
#include <utility>

#include "export/column_values.hpp"
#include "export/raw_text.hpp"
#include "export/zip.hpp"
#include "text.hpp"

namespace morvelan::export_::xlsx {

namespace {

// ---- Characters -------------------------------------------------------------

// The UTF-8 encodings of the Unicode White_Space characters.
constexpr std::array<std::string_view, 25> kWhiteSpace = {
    "\t", "\n", "\v", "\f", "\r", " ",
    "\xC2\x85",                                                 // U+0085
    "\xC2\xA0",                                                 // U+00A0
    "\xE1\x9A\x80",                                             // U+1680
    "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82", "\xE2\x80\x83",
    "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
    "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A",             // U+2000..U+200A
    "\xE2\x80\xA8", "\xE2\x80\xA9",                             // U+2028, U+2029
    "\xE2\x80\xAF",                                             // U+202F
    "\xE2\x81\x9F",                                             // U+205F
    "\xE3\x80\x80",                                             // U+3000
};

// Trims Unicode white space from both ends. A lead byte never doubles as a
// continuation byte, so matching whole encodings at either end is exact.
std::string_view trim_white_space(std::string_view text) {
  bool trimmed = true;
  while (trimmed && !text.empty()) {
    trimmed = false;
    for (std::string_view space : kWhiteSpace) {
      if (text.starts_with(space)) {
        text.remove_prefix(space.size());
        trimmed = true;
      }
      if (text.ends_with(space)) {
        text.remove_suffix(space.size());
        trimmed = true;
      }
    }
  }
  return text;
}

// The code points of well-formed UTF-8 text.
std::u32string code_points(std::string_view utf8) {
  std::u32string points;
  std::size_t at = 0;
  while (at < utf8.size()) {
    const auto lead = static_cast<std::uint8_t>(utf8[at]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    char32_t point = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) point = point << 6 | (utf8[at + i] & 0x3F);
    points.push_back(point);
    at += length;
  }
  return points;
}

void append_utf8(std::string& out, char32_t point) {
  if (point < 0x80) {
    out.push_back(static_cast<char>(point));
  } else if (point < 0x800) {
    out.push_back(static_cast<char>(0xC0 | point >> 6));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else if (point < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | point >> 12));
    out.push_back(static_cast<char>(0x80 | (point >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | point >> 18));
    out.push_back(static_cast<char>(0x80 | (point >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (point & 0x3F)));
  }
}

bool is_line_break_or_tab(char32_t point) { return point == '\t' || point == '\n' || point == '\r'; }

// The bytes at which XML text needs more than a copy: the escaped characters, the
// control characters (tab and line feed among them, though they are kept) and, in text
// known to be well-formed UTF-8, EF, the lead byte of U+FFFE and U+FFFF, else every
// byte above ASCII, whose sequence is checked.
template <bool kKnownUtf8>
constexpr std::array<bool, 256> kXmlTextAttention = [] {
  std::array<bool, 256> attention{};
  for (int byte = 0; byte < 0x20; ++byte) attention[byte] = true;
  for (int byte = 0x80; byte < 0x100; ++byte) attention[byte] = !kKnownUtf8 || byte == 0xEF;
  attention['&'] = attention['<'] = attention['>'] = true;
  return attention;
}();

// The bytes of kXmlTextAttention in a word of eight bytes (see find_attention). Setting
// bit 1 turns "<" into ">" and no other byte into either.
template <bool kKnownUtf8>
[[gnu::always_inline]] inline std::uint64_t xml_word_marks(std::uint64_t word) {
  using namespace detail;
  const std::uint64_t beyond_ascii = kKnownUtf8 ? any_equal(word, 0xEF) : any_high(word);
  return beyond_ascii | any_below(word, 0x20) | any_equal(word, '&') | any_equal(word | kEveryByte * 2, '>');
}

// The most bytes XML text takes for one byte of text ("&amp;" or "&#13;").
constexpr std::size_t kXmlGrowth = 5;

// Writes the XML text of `text` at `at`, with room for kXmlGrowth bytes per byte of
// text, and gives its end; null when the text is not well-formed UTF-8, which is only
// checked when it is not known to be. Runs of bytes that need nothing are copied whole.
template <bool kKnownUtf8>
char* put_xml_text(char* at, std::string_view text) {
  std::size_t run_start = 0;
  const auto replace = [&](std::size_t position, std::size_t length, std::string_view replacement) {
    at = put(at, text.substr(run_start, position - run_start));
    at = put(at, replacement);
    run_start = position + length;
  };
  std::size_t position = 0;
  while ((position = find_attention<xml_word_marks<kKnownUtf8>>(text, position, kXmlTextAttention<kKnownUtf8>)) <
         text.size()) {
    const char c = text[position];
    if (static_cast<std::uint8_t>(c) >= 0x80) {
      std::ptrdiff_t length = 1;  // known UTF-8: EF, whose sequence is looked at below
      if constexpr (!kKnownUtf8) {
        length = utf8_sequence_length(text, position);
        if (length < 0) return nullptr;
      }
      const std::string_view sequence = text.substr(position, 3);
      if (sequence == "\xEF\xBF\xBE" || sequence == "\xEF\xBF\xBF") replace(position, 3, "");  // U+FFFE, U+FFFF
      position += static_cast<std::size_t>(length);
      continue;
    }
    switch (c) {
      case '&': replace(position, 1, "&amp;"); break;
      case '<': replace(position, 1, "&lt;"); break;
      case '>': replace(position, 1, "&gt;"); break;
      case '\r': replace(position, 1, "&#13;"); break;
      case '\t':
      case '\n': break;
      default: replace(position, 1, ""); break;  // other control characters
    }
    ++position;
  }
  return put(at, text.substr(run_start));
}

// Characters that XML 1.0 cannot hold at all.
bool is_dropped_from_xml(char32_t point) {
  return (point < 0x20 && !is_line_break_or_tab(point)) || point == 0xFFFE || point == 0xFFFF;
}

// The lower-case partner of a Latin, Greek or Cyrillic capital letter; other
// characters unchanged. Enough to compare sheet names as spreadsheet programs do.
char32_t fold_case(char32_t c) {
  const bool even = c % 2 == 0;
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  if ((c >= 0x100 && c <= 0x12F) || (c >= 0x132 && c <= 0x137) || (c >= 0x14A && c <= 0x177)) {
    return even ? c + 1 : c;
  }
  if ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) return even ? c : c + 1;
  if (c == 0x178) return 0xFF;
  if ((c >= 0x391 && c <= 0x3A9 && c != 0x3A2) || (c >= 0x410 && c <= 0x42F)) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

std::u32string case_folded(std::string_view utf8) {
  std::u32string points = code_points(utf8);
  std::transform(points.begin(), points.end(), points.begin(), fold_case);
  return points;
}

// ---- Numbers ------------------------------------------------------------------

// True for: optional sign, digits with at most one point and at least one
// digit, then optionally e or E, an optional sign and at least one digit.
bool is_decimal_number(std::string_view text) {
  std::size_t at = 0;
  const auto is_digit = [&] { return at < text.size() && text[at] >= '0' && text[at] <= '9'; };
  const auto skip_sign = [&] {
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) ++at;
  };
  const auto skip_digits = [&] {
    const std::size_t start = at;
    while (is_digit()) ++at;
    return at - start;
  };

  skip_sign();
  std::size_t digits = skip_digits();
  if (at < text.size() && text[at] == '.') {
    ++at;
    digits += skip_digits();
  }
  if (digits == 0) return false;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) {
    ++at;
    skip_sign();
    if (skip_digits() == 0) return false;
  }
  return at == text.size();
}

// For a decimal number too far from 1 to be a double: true when its magnitude
// is large (it overflows to infinity), false when it is small (it underflows to zero).
bool is_large(std::string_view number) {
  const std::size_t exponent_at = std::min(number.find_first_of("eE"), number.size());
  const std::string_view mantissa = number.substr(0, exponent_at);

  // Position of the first significant digit relative to the decimal point:
  // the number is about 10 to the power of `scale`.
  std::int64_t scale = 0;
  bool seen_point = false;
  bool seen_significant = false;
  for (char c : mantissa) {
    if (c == '.') {
      seen_point = true;
    } else if (c >= '0' && c <= '9') {
      seen_significant = seen_significant || c != '0';
      if (seen_significant && !seen_point) ++scale;
      if (!seen_significant && seen_point) --scale;
    }
  }

  std::int64_t exponent = 0;
  if (exponent_at < number.size()) {
    std::string_view digits = number.substr(exponent_at + 1);
    const bool negative = digits.front() == '-';
    if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
    for (char c : digits) exponent = std::min<std::int64_t>(exponent * 10 + (c - '0'), 1'000'000'000);
    if (negative) exponent = -exponent;
  }
  return scale + exponent > 0;
}

// The most bytes a double takes in shortest positional form: a sign, "0.", the 323
// zeros of the smallest magnitudes and 17 significant digits, rounded up.
constexpr std::size_t kMostNumberChars = 352;

// Writes the double with the fewest significant digits that read back as the same
// double, in positional notation, and gives the end. Scientific to_chars gives those
// digits and their exponent; fixed to_chars would give the exact expansion.
char* put_shortest_positional(char* at, double number) {
  std::array<char, 32> buffer{};
  const auto written =
      std::to_chars(buffer.data(), buffer.data() + buffer.size(), number, std::chars_format::scientific);
  const std::string_view scientific(buffer.data(), static_cast<std::size_t>(written.ptr - buffer.data()));

  const std::size_t e = scientific.find('e');
  std::string_view mantissa = scientific.substr(0, e);
  const std::string_view exponent_text = scientific.substr(e + 1);
  int exponent = 0;
  std::from_chars(exponent_text.data() + (exponent_text.front() == '+' ? 1 : 0),
                  exponent_text.data() + exponent_text.size(), exponent);

  if (mantissa.front() == '-') {
    at = put(at, '-');
    mantissa.remove_prefix(1);
  }
  std::array<char, 32> digit_buffer{};
  std::size_t digit_count = 0;
  for (char c : mantissa) {
    if (c != '.') digit_buffer[digit_count++] = c;
  }
  const std::string_view digits(digit_buffer.data(), digit_count);
  const auto zeros = [&](std::size_t count) {
    std::memset(at, '0', count);
    at += count;
  };

  // The decimal point follows the first `integer_digits` digits.
  const int integer_digits = exponent + 1;
  if (integer_digits <= 0) {
    at = put(at, "0.");
    zeros(static_cast<std::size_t>(-integer_digits));
    at = put(at, digits);
  } else if (static_cast<std::size_t>(integer_digits) >= digit_count) {
    at = put(at, digits);
    zeros(static_cast<std::size_t>(integer_digits) - digit_count);
  } else {
    at = put(at, digits.substr(0, static_cast<std::size_t>(integer_digits)));
    at = put(at, '.');
    at = put(at, digits.substr(static_cast<std::size_t>(integer_digits)));
  }
  return at;
}

// True for a text that is already the shortest positional form of its double:
// an optional "-", digits without a superfluous leading zero, and optionally a
// point and digits not ending in zero, at most 15 digits in all. Every decimal of
// up to 15 significant digits reads back unchanged from its nearest double, so
// no shorter text names the same double.
bool is_shortest_positional(std::string_view text) {
  constexpr std::size_t kExactDigits = 15;
  std::size_t at = text.starts_with('-') ? 1 : 0;
  const auto digits_from = [&](std::size_t start) {
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    return at - start;
  };
  const std::size_t integer_start = at;
  const std::size_t integer_digits = digits_from(integer_start);
  if (integer_digits == 0 || (integer_digits > 1 && text[integer_start] == '0')) return false;
  std::size_t fraction_digits = 0;
  if (at < text.size() && text[at] == '.') {
    fraction_digits = digits_from(++at);
    if (fraction_digits == 0 || text[at - 1] == '0') return false;
  }
  return at == text.size() && integer_digits + fraction_digits <= kExactDigits;
}

// Printable ASCII other than the blank: a value with such bytes at both ends has no
// white space to trim.
bool is_visible_ascii(char c) { return c > ' ' && c < 0x7F; }

// Writes the numeric cell text of a number field's value, with room for
// max(value size, kMostNumberChars) bytes, and gives its end; null when the value stays text.
char* put_numeric_value(char* at, std::string_view value) {
  std::string_view text = !value.empty() && is_visible_ascii(value.front()) && is_visible_ascii(value.back())
                              ? value
                              : trim_white_space(value);
  if (is_shortest_positional(text)) return put(at, text);
  if (!is_decimal_number(text)) return nullptr;

  const bool negative = text.front() == '-';
  if (text.front() == '+') text.remove_prefix(1);  // from_chars reads "-" but not "+"
  double number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  if (error == std::errc::result_out_of_range) {
    if (is_large(text)) return nullptr;  // infinity stays text
    number = negative ? -0.0 : 0.0;
  } else if (error != std::errc() || end != text.data() + text.size()) {
    return nullptr;
  }
  return put_shortest_positional(at, number);
}

// ---- XML ------------------------------------------------------------------------

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
constexpr std::string_view kContentTypesNamespace = "http://schemas.openxmlformats.org/package/2006/content-types";
constexpr std::string_view kPackageRelationshipsNamespace =
    "http://schemas.openxmlformats.org/package/2006/relationships";
constexpr std::string_view kSpreadsheetNamespace = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kDocumentRelationshipsNamespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kOfficeDocumentType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument";
constexpr std::string_view kWorksheetType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet";
constexpr std::string_view kRelationshipsContentType = "application/vnd.openxmlformats-package.relationships+xml";
constexpr std::string_view kXmlContentType = "application/xml";
constexpr std::string_view kWorkbookContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml";
constexpr std::string_view kWorksheetContentType =
    "application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml";

using Attributes = std::initializer_list<std::pair<std::string_view, std::string_view>>;

// A part under construction in `text`: the declaration line first, one element per line.
class XmlPart {
 public:
  explicit XmlPart(std::string& text) : text_(text) {
    text_ += kDeclaration;
    text_ += '\n';
  }

  void start(std::string_view name, Attributes attributes = {}) { tag(name, attributes, ">\n"); }
  void empty(std::string_view name, Attributes attributes) { tag(name, attributes, "/>\n"); }
  void end(std::string_view name) { text_.append("</").append(name).append(">\n"); }

  // The root element's end tag: the last line, without a line end.
  void finish(std::string_view root) { text_.append("</").append(root).append(">"); }

 private:
  void tag(std::string_view name, Attributes attributes, std::string_view close) {
    text_.append("<").append(name);
    for (const auto& [key, value] : attributes) text_.append(" ").append(key).append("=\"").append(value).append("\"");
    text_.append(close);
  }

  std::string& text_;
};

std::string numbered(std::string_view templ, std::size_t number, std::string_view rest = "") {
  return std::string(templ) + std::to_string(number) + std::string(rest);
}

std::string content_types(std::size_t sheet_count) {
  std::string text;
  XmlPart part(text);
  part.start("Types", {{"xmlns", kContentTypesNamespace}});
  part.empty("Default", {{"Extension", "rels"}, {"ContentType", kRelationshipsContentType}});
  part.empty("Default", {{"Extension", "xml"}, {"ContentType", kXmlContentType}});
  part.empty("Override", {{"PartName", "/xl/workbook.xml"}, {"ContentType", kWorkbookContentType}});
  for (std::size_t i = 1; i <= sheet_count; ++i) {
    part.empty("Override", {{"PartName", numbered("/xl/worksheets/sheet", i, ".xml")},
                            {"ContentType", kWorksheetContentType}});
  }
  part.finish("Types");
  return text;
}

std::string package_relationships() {
  std::string text;
  XmlPart part(text);
  part.start("Relationships", {{"xmlns", kPackageRelationshipsNamespace}});
  part.empty("Relationship", {{"Id", "rId1"}, {"Type", kOfficeDocumentType}, {"Target", "xl/workbook.xml"}});
  part.finish("Relationships");
  return text;
}

std::string escaped_attribute(std::string_view text) {
  std::string escaped;
  for (char c : xml_text(text)) {
    if (c == '"') escaped += "&quot;";
    else escaped.push_back(c);
  }
  return escaped;
}

std::string workbook_part(const std::vector<std::string>& names) {
  std::string text;
  XmlPart part(text);
  part.start("workbook", {{"xmlns", kSpreadsheetNamespace}, {"xmlns:r", kDocumentRelationshipsNamespace}});
  part.start("sheets");
  for (std::size_t i = 1; i <= names.size(); ++i) {
    part.empty("sheet", {{"name", escaped_attribute(names[i - 1])},
                         {"sheetId", std::to_string(i)},
                         {"r:id", numbered("rId", i)}});
  }
  part.end("sheets");
  part.finish("workbook");
  return text;
}

std::string workbook_relationships(std::size_t sheet_count) {
  std::string text;
  XmlPart part(text);
  part.start("Relationships", {{"xmlns", kPackageRelationshipsNamespace}});
  for (std::size_t i = 1; i <= sheet_count; ++i) {
    part.empty("Relationship", {{"Id", numbered("rId", i)},
                                {"Type", kWorksheetType},
                                {"Target", numbered("worksheets/sheet", i, ".xml")}});
  }
  part.finish("Relationships");
  return text;
}

// ---- Worksheets -------------------------------------------------------------------

// Column letters in bijective base 26: 1 is A, 26 Z, 27 AA, 703 AAA.
std::string column_letters(std::size_t position) {
  std::string letters;
  for (std::size_t n = position; n > 0; n /= 26) {
    --n;
    letters.insert(letters.begin(), static_cast<char>('A' + n % 26));
  }
  return letters;
}

// What each cell of a column starts with: "<c r=" and a quotation mark, then its
// letters (at most 7 for a 64-bit position).
using CellOpening = ShortText<16>;

std::vector<CellOpening> cell_openings(std::size_t column_count) {
  std::vector<CellOpening> openings;
  openings.reserve(column_count);
  for (std::size_t p = 1; p <= column_count; ++p) openings.emplace_back("<c r=\"" + column_letters(p));
  return openings;
}

// The decimal digits of a row number.
using RowDigits = ShortText<24>;

RowDigits row_digits(std::size_t row) {
  std::array<char, 24> digits{};
  const auto written = std::to_chars(digits.data(), digits.data() + digits.size(), row);
  return RowDigits(std::string_view(digits.data(), static_cast<std::size_t>(written.ptr - digits.data())));
}

constexpr std::string_view kInlineStringStart = "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">";
constexpr std::string_view kInlineStringEnd = "</t></is></c>";
constexpr std::string_view kNumberStart = "\"><v>";
constexpr std::string_view kNumberEnd = "</v></c>";
constexpr std::string_view kRowStart = "<row r=\"";
constexpr std::string_view kRowStartEnd = "\">";
constexpr std::string_view kRowEnd = "</row>\n";

constexpr std::uint8_t kNumberType = 2;

// The room a cell of the column takes besides kXmlGrowth bytes per byte of its value.
std::size_t cell_room(const fmp::Column& column) {
  const std::size_t number_room = column.type_code == kNumberType ? kMostNumberChars : 0;
  return CellOpening().bytes.size() + RowDigits().bytes.size() + kInlineStringStart.size() + kInlineStringEnd.size() +
         number_room;
}

// Writes an inline string cell and gives its end; null when the text is not well-formed
// UTF-8 (see put_xml_text).
template <bool kKnownUtf8>
char* put_inline_string_cell(char* at, const CellOpening& opening, const RowDigits& row, std::string_view text) {
  at = put(put(put(at, opening), row), kInlineStringStart);
  at = put_xml_text<kKnownUtf8>(at, text);
  return at == nullptr ? nullptr : put(at, kInlineStringEnd);
}

// Writes a numeric cell and gives its end; null when the value stays text.
char* put_number_cell(char* at, const CellOpening& opening, const RowDigits& row, std::string_view value) {
  at = put_numeric_value(put(put(put(at, opening), row), kNumberStart), value);
  return at == nullptr ? nullptr : put(at, kNumberEnd);
}

// A worksheet's rows, written for one table.
class SheetRows {
 public:
  explicit SheetRows(const fmp::Table& table)
      : columns_(table.columns), openings_(cell_openings(columns_.size())), known_utf8_(table.values_are_utf8()) {
    for (const fmp::Column& column : columns_) cell_room_ += cell_room(column);
  }

  // The header row of field names.
  void append_header(std::string& out) const {
    const RowDigits row = row_digits(1);
    out.append(kRowStart).append("1").append(kRowStartEnd);
    for (std::size_t p = 0; p < columns_.size(); ++p) {
      const std::string name = lossy_utf8(columns_[p].name);
      char* at = append_room(out, cell_room(columns_[p]) + kXmlGrowth * name.size() + kShortTextSlack);
      end_at(out, put_inline_string_cell<true>(at, openings_[p], row, name));
    }
    out.append(kRowEnd);
  }

  // The row of the record numbered `row`: a cell for each column with a non-empty value.
  void append_record(std::string& out, const fmp::Record& record, std::size_t row) {
    const RowDigits digits = row_digits(row);
    values_.line_up(columns_, record);
    const auto room = [&] {
      return kRowStart.size() + RowDigits().bytes.size() + kRowStartEnd.size() + cell_room_ +
             kXmlGrowth * values_.text_size() + kRowEnd.size() + kShortTextSlack;
    };
    append_row(out, values_, room, [&](char* at) {
      return known_utf8_ ? put_record<true>(at, digits) : put_record<false>(at, digits);
    });
  }

 private:
  template <bool kKnownUtf8>
  char* put_record(char* at, const RowDigits& row) const {
    at = put(put(put(at, kRowStart), row), kRowStartEnd);
    for (std::size_t p = 0; p < columns_.size(); ++p) {
      const std::string_view* value = values_[p];
      if (value == nullptr || value->empty()) continue;
      char* const number_end =
          columns_[p].type_code == kNumberType ? put_number_cell(at, openings_[p], row, *value) : nullptr;
      at = number_end != nullptr ? number_end : put_inline_string_cell<kKnownUtf8>(at, openings_[p], row, *value);
      if (at == nullptr) return nullptr;
    }
    return put(at, kRowEnd);
  }

  const std::vector<fmp::Column>& columns_;
  const std::vector<CellOpening> openings_;
  const bool known_utf8_;
  std::size_t cell_room_ = 0;  // the room of all cells besides their values'
  RowValues values_;
};

// The worksheet entry, passed on to the archive a piece at a time.
std::error_code add_worksheet(zip::ZipWriter& zip, std::string_view entry_name, const fmp::Table& table) {
  if (const auto error = zip.begin_entry(entry_name)) return error;
  std::string& out = zip.entry_text();
  XmlPart part(out);
  part.start("worksheet", {{"xmlns", kSpreadsheetNamespace}});
  part.start("sheetData");

  SheetRows rows(table);
  rows.append_header(out);
  for (std::size_t k = 0; k < table.records.size(); ++k) {
    rows.append_record(out, table.records[k], k + 2);
    zip.pass_on_when_full();
  }

  part.end("sheetData");
  part.finish("worksheet");
  return zip.end_entry();
}

// ---- Sheet names --------------------------------------------------------------------

constexpr std::size_t kMaxSheetNameLength = 31;

// The first `count` characters of well-formed UTF-8 text.
std::string_view first_characters(std::string_view utf8, std::size_t count) {
  std::size_t at = 0;
  for (std::size_t taken = 0; at < utf8.size() && taken < count; ++taken) {
    do {
      ++at;
    } while (at < utf8.size() && (static_cast<std::uint8_t>(utf8[at]) & 0xC0) == 0x80);
  }
  return utf8.substr(0, at);
}

std::string with_number_suffix(std::string_view name, std::size_t number) {
  const std::string suffix = " (" + std::to_string(number) + ")";
  std::string result(trim_white_space(first_characters(name, kMaxSheetNameLength - suffix.size())));
  return result + suffix;
}

}  // namespace

// ---- Public operations ----------------------------------------------------------------

void append_xml_text(std::string& out, std::string_view text) {
  append_escaped_text(out, text, kXmlGrowth, put_xml_text<false>);
}

std::string xml_text(std::string_view text) {
  std::string out;
  append_xml_text(out, text);
  return out;
}

std::string sheet_name(std::string_view table_name, std::size_t sheet_number) {
  std::string name;
  std::size_t length = 0;
  for (char32_t point : code_points(lossy_utf8(table_name))) {
    if (length == kMaxSheetNameLength) break;
    if (is_dropped_from_xml(point)) continue;
    if (std::u32string_view(U"*/:?[\\]").find(point) != std::u32string_view::npos) point = '_';
    // An attribute value turns these into blanks when it is read.
    if (is_line_break_or_tab(point)) point = ' ';
    append_utf8(name, point);
    ++length;
  }
  const std::string_view trimmed = trim_white_space(name);
  return trimmed.empty() ? numbered("Sheet", sheet_number) : std::string(trimmed);
}

std::vector<std::string> sheet_names(std::span<const fmp::Table* const> sheets) {
  std::vector<std::string> names;
  names.reserve(sheets.size());
  for (std::size_t i = 0; i < sheets.size(); ++i) names.push_back(sheet_name(sheets[i]->name, i + 1));

  std::set<std::u32string> own_names;
  for (const std::string& name : names) own_names.insert(case_folded(name));

  std::set<std::u32string> taken;
  std::map<std::u32string, std::size_t> next_number;  // per name, where the search for a free number resumes
  for (std::string& name : names) {
    const std::u32string own_key = case_folded(name);
    if (taken.insert(own_key).second) continue;
    for (std::size_t& number = next_number.try_emplace(own_key, 2).first->second;; ++number) {
      std::string candidate = with_number_suffix(name, number);
      const std::u32string key = case_folded(candidate);
      if (!own_names.contains(key) && taken.insert(key).second) {
        name = std::move(candidate);
        break;
      }
    }
  }
  return names;
}

std::optional<std::string> numeric_value(std::string_view value) {
  std::string number;
  const char* end = put_numeric_value(append_room(number, std::max(value.size(), kMostNumberChars)), value);
  if (end == nullptr) return std::nullopt;
  end_at(number, end);
  return number;
}

std::vector<const fmp::Table*> sheet_tables(std::span<const fmp::Table> tables) {
  std::vector<const fmp::Table*> sheets;
  for (const fmp::Table& table : tables) {
    if (!table.columns.empty() || !table.records.empty()) sheets.push_back(&table);
  }
  return sheets;
}

std::error_code write_workbook(OutputStream& out, std::span<const fmp::Table> tables) {
  const std::vector<const fmp::Table*> sheets = sheet_tables(tables);
  const std::size_t n = sheets.size();

  zip::ZipWriter zip(out);
  std::error_code error = zip.add("[Content_Types].xml", content_types(n));
  if (!error) error = zip.add("_rels/.rels", package_relationships());
  if (!error) error = zip.add("xl/workbook.xml", workbook_part(sheet_names(sheets)));
  if (!error) error = zip.add("xl/_rels/workbook.xml.rels", workbook_relationships(n));
  for (std::size_t i = 1; i <= n && !error; ++i) {
    error = add_worksheet(zip, numbered("xl/worksheets/sheet", i, ".xml"), *sheets[i - 1]);
  }
  if (!error) std::move(zip).finish();
  return error;
}

WorkbookResult workbook(std::span<const fmp::Table> tables) {
  if (sheet_tables(tables).empty()) return {};
  OutputStream out;
  if (const auto error = write_workbook(out, tables)) return {std::nullopt, error};
  return {std::move(out).take(), {}};
}

}  // namespace morvelan::export_::xlsx
