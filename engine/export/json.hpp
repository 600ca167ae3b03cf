#pragma once
// The per-file JSON document: every table with its field definitions (raw type
// records in hexadecimal) and its records as objects keyed by field name.

#include <span>
#include <string>
#include <string_view>

#include "fmp/table.hpp"
#include "output_stream.hpp"

namespace morvelan::export_::json {

// The text escaped for a JSON string, without the surrounding quotation marks:
// quotation mark, backslash, LF, CR and tab as two-character escapes; other
// characters below U+0020 and U+007F..U+009F as \u00xx; everything else kept.
// Byte sequences that are not valid UTF-8 become U+FFFD, so the result is
// always a valid JSON string body.
std::string escape(std::string_view text);

// Appends escape(text) to `out`.
void append_escaped(std::string& out, std::string_view text);

// The whole document for the given tables, in order: UTF-8, LF line ends,
// two blanks of indentation per level, one field or record object per line.
std::string document(std::span<const fmp::Table> tables);

// The same document written to `out`, passed on in pieces as it is made.
void write_document(OutputStream& out, std::span<const fmp::Table> tables);

}  // namespace morvelan::export_::json
