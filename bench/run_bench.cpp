// Whole engine runs, preview and export, over generated databases of 1 to 256 MiB,
// each set against `sha256sum` of the same file measured in the same process.
//
// Counters: "vs_sha256sum" is the run's time over the time sha256sum takes to read
// and hash the file (warm cache, best of three).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "fmp_writer.hpp"
#include "run.hpp"

namespace {

namespace fs = std::filesystem;
using morvelan::fixtures::DatabaseWriter;

// The benchmark's own folder, removed with everything in it when the program ends.
class ScratchFolder {
 public:
  ScratchFolder() : path_(fs::temp_directory_path() / ("morvelan-run-bench-" + std::to_string(::getpid()))) {
    fs::create_directories(path_);
  }
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  ~ScratchFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

const fs::path& scratch() {
  static const ScratchFolder folder;
  return folder.path();
}

// A contacts-like table of eight fields, rows added until the file holds `bytes`.
fs::path generate(std::size_t bytes) {
  using namespace morvelan::fixtures;
  DatabaseWriter writer;
  writer.creator("Pro 5.0");
  const char* names[] = {"First Name", "Last Name", "Company", "Street", "City", "Phone", "Birth Year", "Balance"};
  for (std::uint32_t field = 1; field <= 8; ++field) {
    writer.add_field({field, names[field - 1], field >= 7 ? number_type() : text_type()});
  }
  const char* first[] = {"José", "Zoë", "Søren", "Françoise", "Björn", "Ana", "Thomas"};
  const char* last[] = {"Müller", "Núñez", "Ångström", "Dubois", "O'Brien", "Smith, Jr."};
  // Record numbers skip 0x8080..0xBFFF, which the file's path numbers cannot hold.
  for (std::uint32_t id = 1; writer.payload_count() * kBlockSize < bytes; id = id == 0x807F ? 0xC000 : id + 1) {
    writer.add_row({id,
                    {{1, first[id % 7]},
                     {2, last[id % 6]},
                     {3, "Café Über \"Nord\""},
                     {4, std::to_string(id % 997) + " Hauptstraße"},
                     {5, "Zürich"},
                     {6, "+41 44 " + std::to_string(1000000 + id % 8999999)},
                     {7, std::to_string(1900 + id % 120)},
                     {8, std::to_string(id % 100000) + "." + std::to_string(id % 100)}}});
  }
  const Bytes file = writer.finish();
  const fs::path path = scratch() / ("Contacts-" + std::to_string(bytes >> 20) + "MiB.fp5");
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                              static_cast<std::streamsize>(file.size()));
  return path;
}

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Best of three runs of sha256sum over the file.
double sha256sum_seconds(const fs::path& file) {
  const std::string command = "sha256sum '" + file.string() + "' > /dev/null";
  double best = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto start = std::chrono::steady_clock::now();
    if (std::system(command.c_str()) != 0) return 0;
    best = std::min(best, seconds_since(start));
  }
  return best;
}

struct Sample {
  fs::path file;
  double sha256sum = 0;
};

const Sample& sample(std::size_t mebibytes) {
  static std::map<std::size_t, Sample> samples;
  auto found = samples.find(mebibytes);
  if (found == samples.end()) {
    const fs::path file = generate(mebibytes << 20);
    found = samples.emplace(mebibytes, Sample{file, sha256sum_seconds(file)}).first;
  }
  return found->second;
}

void run_and_compare(benchmark::State& state, bool preview) {
  const Sample& input = sample(static_cast<std::size_t>(state.range(0)));
  const fs::path out = scratch() / "out";
  double total = 0;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    state.ResumeTiming();
    const auto start = std::chrono::steady_clock::now();
    const morvelan::Cli cli{preview ? std::optional<std::size_t>(5) : std::nullopt, input.file,
                            scratch() / "report.json", out};
    const auto summary = morvelan::run(cli);
    total += seconds_since(start);
    if (!summary || summary->recovered != 1) state.SkipWithError("the run did not recover the file");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * fs::file_size(input.file)));
  state.counters["sha256sum_ms"] = input.sha256sum * 1000;
  state.counters["vs_sha256sum"] = total / static_cast<double>(state.iterations()) / input.sha256sum;
}

void BM_Preview(benchmark::State& state) { run_and_compare(state, true); }
void BM_Export(benchmark::State& state) { run_and_compare(state, false); }

BENCHMARK(BM_Preview)->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_Export)->Arg(1)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
