/*
 * Builds the recovery report as JSON text by appending to one string in a fixed order. report_text
 * writes the run's members and then one entry per file through push_file_entry, which writes each
 * file's members at six blanks and its tables one per line at eight blanks. No tree is built:
 * indentation and commas are decided as each piece is appended, and an index check finds the last
 * element of each list so that its trailing comma is left off. Every string value goes through
 * push_quoted and so through escape_json, while keys are appended exactly as given.
 */
#include "report.hpp"

#include "export/json.hpp"
#include "text.hpp"

namespace morvelan {

namespace {

void push_quoted(std::string& out, std::string_view text) {
  out += '"';
  out += escape_json(text);
  out += '"';
}

// Writes the indent, the quoted key, a colon and one blank. The key is not escaped, so callers
// pass only literal keys. An indent of 0 is used for members inside the one-line table objects.
void push_member_start(std::string& out, std::size_t indent, std::string_view key) {
  out.append(indent, ' ');
  out += '"';
  out += key;
  out += "\": ";
}

std::optional<std::string> optional_path_text(const std::optional<std::filesystem::path>& path) {
  if (!path) return std::nullopt;
  return path_text(*path);
}

// Writes one table as a single-line object. A missing csv_path, as in a preview, becomes JSON
// null, and sample_rows becomes an array of string arrays. When `last` is set the closing comma is
// left off, so the enclosing array stays valid JSON.
void push_table_line(std::string& out, const TableSummary& table, bool last) {
  out.append(8, ' ');
  out += '{';
  push_member_start(out, 0, "name");
  push_quoted(out, table.name);
  out += ", ";
  push_member_start(out, 0, "field_count");
  out += std::to_string(table.field_count);
  out += ", ";
  push_member_start(out, 0, "record_count");
  out += std::to_string(table.record_count);
  out += ", ";
  push_member_start(out, 0, "csv_path");
  if (table.csv_path) push_quoted(out, path_text(*table.csv_path));
  else out += "null";
  out += ", ";
  push_member_start(out, 0, "columns");
  push_json_string_array(out, table.columns);
  out += ", ";
  push_member_start(out, 0, "sample_rows");
  out += '[';
  for (std::size_t i = 0; i < table.sample_rows.size(); ++i) {
    if (i > 0) out += ", ";
    push_json_string_array(out, table.sample_rows[i]);
  }
  out += "]}";
  out += last ? "\n" : ",\n";
}

// An empty list is written inline as [], so there is never an opening bracket with no lines under
// it. Otherwise each table gets its own line and the closing bracket lines up at six blanks. Both
// forms end with a comma because more members of the file entry follow.
void push_tables(std::string& out, const std::vector<TableSummary>& tables) {
  push_member_start(out, 6, "tables");
  if (tables.empty()) {
    out += "[],\n";
    return;
  }
  out += "[\n";
  for (std::size_t i = 0; i < tables.size(); ++i) push_table_line(out, tables[i], i + 1 == tables.size());
  out += "      ],\n";
}

void push_list_member(std::string& out, std::string_view key, const std::vector<std::string>& items) {
  push_member_start(out, 6, key);
  push_json_string_array(out, items);
  out += ",\n";
}

// The member order here is the report's fixed layout. error is written last and without a comma,
// so it must stay the final member. family, creator and the three export paths are written as null
// when absent.
void push_file_entry(std::string& out, const FileReport& file, bool last) {
  out += "    {\n";
  push_json_pair(out, 3, "source_path", path_text(file.source_path));
  push_json_pair(out, 3, "status", status_word(file.status));
  push_json_nullable(out, "family", file.family, true);
  push_json_nullable(out, "creator", file.creator, true);
  push_tables(out, file.tables);
  push_list_member(out, "integrity_notes", file.integrity_notes);
  push_list_member(out, "limitations", file.limitations);
  push_member_start(out, 6, "source_modified");
  out += file.source_modified ? "true,\n" : "false,\n";
  push_json_nullable(out, "xlsx_path", optional_path_text(file.xlsx_path), true);
  push_json_nullable(out, "json_path", optional_path_text(file.json_path), true);
  push_json_nullable(out, "schema_path", optional_path_text(file.schema_path), true);
  push_json_nullable(out, "error", file.error, false);
  out += last ? "    }\n" : "    },\n";
}

}  // namespace

// The report and the per-file JSON document escape texts by one rule.
std::string escape_json(std::string_view text) { return export_::json::escape(text); }

void push_json_pair(std::string& out, std::size_t level, std::string_view key, std::string_view value) {
  push_member_start(out, 2 * level, key);
  push_quoted(out, value);
  out += ",\n";
}

void push_json_nullable(std::string& out, std::string_view key, const std::optional<std::string>& value,
                        bool comma) {
  push_member_start(out, 6, key);
  if (value) push_quoted(out, *value);
  else out += "null";
  out += comma ? ",\n" : "\n";
}

void push_json_string_array(std::string& out, const std::vector<std::string>& items) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    push_quoted(out, items[i]);
  }
  out += ']';
}

// The run-level members before files all end with a comma because files always follows. An empty
// file list still gives a valid document: "[" on one line, then "  ]" on the next.
std::string report_text(const RecoveryReport& report) {
  std::string out = "{\n";
  push_json_pair(out, 1, "tool", kToolName);
  push_json_pair(out, 1, "version", kToolVersion);
  push_json_pair(out, 1, "input", path_text(report.input));
  push_json_pair(out, 1, "export_dir", path_text(report.export_dir));
  // These two members are numbers and booleans, not strings, so the key is written at two blanks
  // and the value is appended by hand instead of through push_json_pair.
  push_member_start(out, 2, "generated_unix_seconds");
  out += std::to_string(report.generated_unix_seconds) + ",\n";
  push_member_start(out, 2, "preview");
  out += report.preview ? "true,\n" : "false,\n";
  push_member_start(out, 2, "files");
  out += "[\n";
  for (std::size_t i = 0; i < report.files.size(); ++i) {
    push_file_entry(out, report.files[i], i + 1 == report.files.size());
  }
  out += "  ]\n}\n";
  return out;
}

}  // namespace morvelan
