// Replays the fuzzer's seed corpus and every saved crash input through fmp::parse, so that
// inputs that once broke the reader stay covered without the fuzzer.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "fmp/parse.hpp"
#include "test_support.hpp"

namespace morvelan::fmp {
namespace {

std::vector<std::filesystem::path> saved_inputs(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".")) {
      inputs.push_back(entry.path());
    }
  }
  return inputs;
}

TEST(FuzzRegressions, EverySavedInputParses) {
  const std::filesystem::path fuzz = std::filesystem::path(MORVELAN_SOURCE_DIR) / "fuzz";
  const auto seeds = saved_inputs(fuzz / "corpus" / "parse");
  ASSERT_FALSE(seeds.empty());
  auto inputs = saved_inputs(fuzz / "regressions");
  inputs.insert(inputs.end(), seeds.begin(), seeds.end());
  std::size_t read = 0;
  for (const auto& input : inputs) {
    SCOPED_TRACE(input.string());
    const std::string bytes = morvelan::testing::read_file(input);
    const ParseOutcome outcome = parse(bytes);
    if (const auto* file = std::get_if<ParsedFile>(&outcome)) {
      ASSERT_EQ(file->tables.size(), 1u);
      ++read;
    }
  }
  EXPECT_GT(read, 0u) << "the seed corpus holds readable files";
}

}  // namespace
}  // namespace morvelan::fmp
