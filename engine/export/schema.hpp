#pragma once
// SCHEMA.txt: a plain-text description of the tables and fields read from one
// database file, for a person to read in any text editor.

#include <span>
#include <string>

#include "fmp/table.hpp"

namespace morvelan::export_::schema {

// The whole text for the given tables, in order: UTF-8, LF line ends, names
// written exactly as stored.
std::string report(std::span<const fmp::Table> tables);

}  // namespace morvelan::export_::schema
