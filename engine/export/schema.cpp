/*
 * Builds the plain-text schema report as one string. It starts with a heading and the table count.
 * For each table, in order, it writes the table's name, its field and record counts and one line
 * per column giving index, name and type word. It ends with a relationships paragraph chosen by
 * the table count, then fixed notes. append_table and append_column only append to the string
 * report passes them and keep no state.
 */
#include "export/schema.hpp"

#include <cstddef>
#include <string_view>

namespace morvelan::export_::schema {

namespace {

constexpr std::string_view kHeading =
    "Morvelan \u2014 recovered database schema\n"
    "====================================\n"
    "\n";

constexpr std::string_view kNoFieldsLine =
    "    (no field definitions were recovered for this table)\n";

constexpr std::string_view kSeveralTablesText =
    "  Each table above is listed with its own field schema. This release\n"
    "recovers the tables and their fields/records; the relationship graph\n"
    "(which fields link which tables) is NOT yet decoded and is not\n"
    "claimed here \u2014 treat the tables as independent until you match keys\n"
    "yourself.\n";

constexpr std::string_view kSingleTableText =
    "  This file decoded to a single table, so there are no inter-table\n"
    "relationships to express.\n";

constexpr std::string_view kNotes =
    "Notes:\n"
    "- Field types are reported only where positively decoded; 'unknown'\n"
    "means the value was recovered but its stored type was not verified,\n"
    "so it is exported exactly as stored (never reformatted).\n"
    "- Layouts, scripts, calculations, value lists, and container/media\n"
    "fields are database behaviour and are not carried across in this\n"
    "release.\n";

// For example, index 3 and name Total give "    [3] Total  (", then the type word and ")".
void append_column(std::string& out, const fmp::Column& column) {
  out += "    [";
  out += std::to_string(column.index);
  out += "] ";
  out += column.name;
  out += "  (";
  out += fmp::type_word(column.type_code);
  out += ")\n";
}

// The caller numbers tables from 1. A table with no columns gets kNoFieldsLine in place of column
// lines, and every table ends with a blank line.
void append_table(std::string& out, std::size_t number, const fmp::Table& table) {
  out += "Table ";
  out += std::to_string(number);
  out += ": ";
  out += table.name;
  out += "\n  fields: ";
  out += std::to_string(table.columns.size());
  out += "    records: ";
  out += std::to_string(table.records.size());
  out += "\n  field schema:\n";
  if (table.columns.empty()) out += kNoFieldsLine;
  for (const fmp::Column& column : table.columns) append_column(out, column);
  out += '\n';
}

}  // namespace

std::string report(std::span<const fmp::Table> tables) {
  std::string out{kHeading};
  out += "Tables recovered: ";
  out += std::to_string(tables.size());
  out += "\n\n";
  for (std::size_t i = 0; i < tables.size(); ++i) append_table(out, i + 1, tables[i]);
  out += "Inter-table relationships:\n";
  // Two or more tables get the paragraph saying links are not decoded. Zero or one table gets the
  // single-table text, so an empty span also reads as a single table.
  out += tables.size() >= 2 ? kSeveralTablesText : kSingleTableText;
  out += '\n';
  out += kNotes;
  return out;
}

}  // namespace morvelan::export_::schema
