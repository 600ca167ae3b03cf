// Reading speed and memory of fmp::parse on record-heavy files of 1 MiB, 16 MiB and 256 MiB.
// Counters: "records" read per parse, "file_MiB", "rss_before_MiB" (resident memory with the file
// loaded, before parsing) and "peak_rss_MiB" (the process's peak while parsing).

#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <fstream>
#include <string>
#include <variant>

#include "fmp/parse.hpp"
#include "fmp_writer.hpp"

namespace {

using morvelan::fixtures::Bytes;
using morvelan::fixtures::DatabaseWriter;
using morvelan::fixtures::Field;
using morvelan::fixtures::Row;

constexpr std::array kNames = {"Anna", "Bernd", "Chloé", "Dmitri", "Eva", "François", "Gül", "Hugo"};
constexpr std::array kCities = {"Zürich", "Paris", "Köln", "Oslo", "Málaga", "Wien", "Lyon"};

// Record ids run 1, 2, ... and skip the numbers that no path push can carry (0x8080 to 0xBFFF).
std::uint32_t next_record_id(std::uint32_t id) { return id == 0x807F ? 0xC000 : id + 1; }

// A contacts-like file of about `size` bytes: eight short values per record.
Bytes contacts_file(std::size_t size) {
  using morvelan::fixtures::number_type;
  using morvelan::fixtures::text_type;
  DatabaseWriter writer;
  writer.creator("Bench Ltd");
  const std::array<const char*, 8> names = {"First", "Last", "City", "Zip", "Phone", "Age", "Score", "Note"};
  for (std::uint32_t f = 0; f < names.size(); ++f) {
    writer.add_field(Field{f + 1, names[f], f == 5 || f == 6 ? number_type() : text_type()});
  }
  Row row;
  row.values.resize(names.size());
  for (std::uint32_t f = 0; f < names.size(); ++f) row.values[f].first = f + 1;
  const std::size_t payload_target = (size - 3 * morvelan::fixtures::kBlockSize) / morvelan::fixtures::kBlockSize;
  for (std::uint32_t id = 1; writer.payload_count() < payload_target; id = next_record_id(id)) {
    row.id = id;
    row.values[0].second = kNames[id % kNames.size()];
    row.values[1].second = kNames[(id / 8) % kNames.size()];
    row.values[2].second = kCities[id % kCities.size()];
    row.values[3].second = std::to_string(10000 + id % 89999);
    row.values[4].second = "+41 44 " + std::to_string(1000000 + id % 8999999);
    row.values[5].second = std::to_string(18 + id % 70);
    row.values[6].second = std::to_string(id % 1000) + ".5";
    row.values[7].second = id % 3 == 0 ? "call back" : "";
    writer.add_row(row);
  }
  return writer.finish();
}

// A field of /proc/self/status in MiB (VmRSS, VmHWM), or -1.
double status_mib(const std::string& key) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind(key + ":", 0) == 0) return std::stod(line.substr(key.size() + 1)) / 1024.0;
  }
  return -1;
}

// Starts a new peak-memory measurement (Linux: resets VmHWM to the current VmRSS).
void reset_peak_memory() { std::ofstream("/proc/self/clear_refs") << "5"; }

// Generated once per size, outside the timed loop; only the latest size is kept.
const Bytes& file_of_size(std::size_t size) {
  static std::size_t cached_size = 0;
  static Bytes cached;
  if (cached_size != size) {
    cached = Bytes();
    cached = contacts_file(size);
    cached_size = size;
  }
  return cached;
}

void BM_Parse(benchmark::State& state) {
  const Bytes& file = file_of_size(static_cast<std::size_t>(state.range(0)));
  const double rss_before = status_mib("VmRSS");
  reset_peak_memory();
  std::size_t records = 0;
  for (auto _ : state) {
    auto result = morvelan::fmp::parse(file);
    benchmark::DoNotOptimize(result);
    const auto* parsed = std::get_if<morvelan::fmp::ParsedFile>(&result);
    if (parsed == nullptr) {
      state.SkipWithError("the generated file was not read");
      break;
    }
    records = parsed->tables.front().records.size();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * file.size()));
  state.counters["records"] = static_cast<double>(records);
  state.counters["file_MiB"] = static_cast<double>(file.size()) / (1024.0 * 1024.0);
  state.counters["rss_before_MiB"] = rss_before;
  state.counters["peak_rss_MiB"] = status_mib("VmHWM");
}

BENCHMARK(BM_Parse)->Arg(1 << 20)->Arg(16 << 20)->Arg(256 << 20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
