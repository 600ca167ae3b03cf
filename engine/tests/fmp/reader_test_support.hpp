/*
 * Parses spaced hex into byte buffers and renders bytes, decoded items and built tables as single
 * strings, so that tests can compare whole results with plain string equality. It also wraps
 * build_table so that tests can pass owned payload buffers.
 */
#pragma once
// Shared helpers for the reader's tests: hex input for the documented example
// payloads and compact text renderings of items and tables for comparisons.

#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fmp/items.hpp"
#include "fmp/table.hpp"
#include "fmp/table_builder.hpp"

namespace morvelan::fmp::test {

// "C1 03 41" -> {0xC1, 0x03, 0x41}.
inline Bytes hex(std::string_view text) {
  // Reads two characters at a time and steps over single spaces. The loop stops when fewer than
  // two characters remain, so a lone trailing digit is dropped, and a pair with no leading hex
  // digit makes std::stoi throw.
  Bytes out;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] == ' ') continue;
    out.push_back(static_cast<std::uint8_t>(std::stoi(std::string(text.substr(i, 2)), nullptr, 16)));
    // Steps past the pair's second digit, so that together with the loop's own increment the index
    // moves two places.
    ++i;
  }
  return out;
}

inline std::string hex_of(ByteView bytes) {
  std::string out;
  // Two hex digits and the NUL need three bytes. The output is uppercase with no separators, so
  // {0x00, 0x01} becomes "0001", as the expected strings use.
  char buffer[4];
  for (const auto b : bytes) {
    std::snprintf(buffer, sizeof buffer, "%02X", b);
    out += buffer;
  }
  return out;
}

// "push 3", "bytes 41424344", "pop", "ref 1 616263", "kv 4142=63".
inline std::string describe(const Chunk& item) {
  switch (item.kind) {
    case Chunk::Kind::Push: return "push " + std::to_string(item.number);
    case Chunk::Kind::PushBytes: return "bytes " + hex_of(item.bytes);
    case Chunk::Kind::Pop: return "pop";
    case Chunk::Kind::Ref: return "ref " + std::to_string(item.number) + " " + hex_of(item.bytes);
    case Chunk::Kind::KeyValue: return "kv " + hex_of(item.bytes) + "=" + hex_of(item.value);
  }
  // Reached only for a kind value outside the enumerators.
  return "?";
}

inline std::vector<std::string> describe(const std::vector<Chunk>& items) {
  std::vector<std::string> out;
  for (const auto& item : items) out.push_back(describe(item));
  return out;
}

// Columns as "index:name:type record hex:type code", records as "id{field=value,...}".
inline std::string describe(const Table& table) {
  // Each column and record adds a " | " prefix, so a table with neither renders as its bare name,
  // such as "Table". Value texts are appended raw.
  std::string out = table.name;
  for (const auto& column : table.columns) {
    out += " | " + std::to_string(column.index) + ":" + column.name + ":" + hex_of(column.type_record) + ":" +
           std::to_string(column.type_code);
  }
  for (const auto& record : table.records) {
    out += " | " + std::to_string(record.id) + "{";
    bool first = true;
    for (const auto& [field, text] : record.values) {
      out += (first ? "" : ",") + std::to_string(field) + "=" + std::string(text);
      first = false;
    }
    out += "}";
  }
  return out;
}

inline Table build(const std::vector<Bytes>& payloads, const std::optional<std::string>& creator = std::nullopt) {
  // build_table takes views, so these point into the caller's payloads, which outlive the call.
  std::vector<ByteView> views(payloads.begin(), payloads.end());
  return build_table(views, creator);
}

}  // namespace morvelan::fmp::test
